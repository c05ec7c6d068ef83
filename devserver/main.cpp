// Placeholder until the service's own code lands.
int main() { return 0; }
