// The log of the program-wide objects' construction and destruction.
#include "state/objects.h"

#include <cstdio>

namespace {
struct MarkLog {
    const char* names[kMaxObjectMarks];
    int count;
};
// Zero-initialised before any dynamic construction runs.
MarkLog gConstructed;
// Fills in the reverse of gConstructed, because C++ destroys static objects last built first.
MarkLog gDestroyed;
bool gReport = false;

void Append(MarkLog& log, const char* name) {
    // A mark beyond the sixteenth is dropped without notice, which keeps the write inside the
    // array. Only the pointer is stored, so a name must outlive the last mark.
    if (log.count < kMaxObjectMarks) {
        log.names[log.count++] = name;
    }
}

int Copy(const MarkLog& log, const char** names, int capacity) {
    int n = 0;
    for (; n < log.count && n < capacity; ++n) {
        names[n] = log.names[n];
    }
    return n;
}
}  // namespace

ObjectMark::ObjectMark(const char* name) : m_Name(name) {
    Append(gConstructed, name);
}

ObjectMark::~ObjectMark() {
    Append(gDestroyed, m_Name);
    // Equal counts mean that no logged mark is left standing: with three built, the line comes out
    // at the third teardown.
    if (gReport && gDestroyed.count == gConstructed.count) {
        std::fprintf(stderr, "destroyed:");
        for (int i = 0; i < gDestroyed.count; ++i) {
            std::fprintf(stderr, " %s", gDestroyed.names[i]);
        }
        std::fprintf(stderr, "\n");
    }
}

int ConstructedObjects(const char** names, int capacity) {
    return Copy(gConstructed, names, capacity);
}

int DestroyedObjects(const char** names, int capacity) {
    return Copy(gDestroyed, names, capacity);
}

void ReportDestructionOrder(bool on) {
    gReport = on;
}
