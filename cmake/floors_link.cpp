// Linked with every object of the floors below app/ and nothing of app/: the
// link fails when one of them refers to something only app/ defines (a
// program-wide object, a function of the host).
int main() {
    return 0;
}
