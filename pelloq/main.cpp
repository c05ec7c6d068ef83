// Entry of pelloq; the program's work arrives with its own code.
int main() { return 0; }
