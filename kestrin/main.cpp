// Entry of kestrin; the start-up sequence arrives with its own code.
int main() { return 0; }
