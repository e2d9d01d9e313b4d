// qaven: the locator's entry point.
int main() { return 0; }
