// corvane-sim: the simulated K-line interface and ECU on a pseudo-terminal.
int main() { return 0; }
