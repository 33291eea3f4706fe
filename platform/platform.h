// platform: the host layer at the bottom of the tree. It includes nothing of
// the program but resources/ (the table of its compiled-in resources), and
// nothing outside it includes SDL, Xlib or libpulse.
//
// It stands in for a handheld application framework: one fixed window with a
// message queue, a millisecond clock, resources compiled into the program,
// 16-bit bitmap sections presented to the window, threads and locks, a
// wave-input device that posts one message per filled buffer (this header),
// the sound engine (platform/sound.h), and playing a signal while recording
// for a measurement (platform/play_record.h). One interface, two backends
// chosen at link time: the desktop backend of the real program and
// `headless` for tests (platform/headless.h, platform/headless_audio.h,
// platform/headless_play_record.h).
// Its folders are named for what they talk to:
//   sdl/       SDL2: the window, its events, SDL's audio capture and output;
//   x11/       Xlib: the shared-memory presenter, window-manager hints,
//              finding and raising other programs' windows;
//   pulse/     libpulse: capture and playback straight on a PulseAudio server,
//              and the measurement's play-and-record (its simple API);
//   common/    no library but the C library and POSIX: the message queues,
//              windows, threads, resources, the capture buffer queue, the
//              engine's channels; host_*.cpp (the real clock, the help
//              opener) belong to the desktop backend only;
//   headless/  the test backend, scripted by the tests.
//
// Threads: windowing, painting and the main message queue belong to the main
// thread (the process's first thread). Message queues exist per thread
// (PostThreadMessage reaches any of them; a thread's id is a small number,
// given when it first asks or when CreateThread starts it), and the thread,
// event, lock and wave-input calls are thread-safe. Messages to a window go
// to the queue of the thread that created it; the main thread's queue also
// receives the desktop's input each time the main thread looks at it.
// Queue order: posted messages in order, then WM_QUIT (a flag set by
// PostQuitMessage, seen once the queue is otherwise empty), then WM_PAINT
// while the shown window needs painting (until BeginPaint / EndPaint).
// A queue holds 2048 messages; posting to a full queue fails.
// Allocation: queues and devices allocate when they are created, never per
// message or per buffer; presentation allocates once per picture size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
// The end of the mouse messages a window procedure routes as input (the
// backends report the left button only).
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
// The wave-input device's buffer-done message; lparam is the WaveHeader*.
constexpr uint32_t MM_WIM_DATA = 0x03C0;

// Virtual-key codes: letters are their capital ASCII code, digits their
// ASCII code, F1 to F12 follow VK_F1; of the desktop's other keys only these
// are reported.
constexpr uint32_t VK_RETURN = 13;
constexpr uint32_t VK_SHIFT = 16;
constexpr uint32_t VK_CONTROL = 17;
constexpr uint32_t VK_SPACE = 32;
constexpr uint32_t VK_PRIOR = 33;  // Page Up
constexpr uint32_t VK_NEXT = 34;   // Page Down
constexpr uint32_t VK_LEFT = 37;
constexpr uint32_t VK_UP = 38;
constexpr uint32_t VK_RIGHT = 39;
constexpr uint32_t VK_DOWN = 40;
constexpr uint32_t VK_F1 = 112;
constexpr uint32_t VK_ADD = 107;        // keypad +
constexpr uint32_t VK_SUBTRACT = 109;   // keypad -
constexpr uint32_t VK_OEM_PLUS = 187;   // the main keyboard's = / + key
constexpr uint32_t VK_OEM_MINUS = 189;  // the main keyboard's - key

// The word parameter of mouse messages: set while the left button is held.
constexpr uintptr_t MK_LBUTTON = 0x0001;

// A time-out that never runs out (WaitForEvent, WaitForThread).
constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

// Packs two 16-bit client coordinates into a long parameter, x in the low word.
constexpr intptr_t MakePointParam(int x, int y) {
    return static_cast<intptr_t>(static_cast<uint32_t>((static_cast<uint32_t>(y) & 0xFFFFu) << 16) |
                                 (static_cast<uint32_t>(x) & 0xFFFFu));
}
constexpr int PointParamX(intptr_t l) {
    return static_cast<int16_t>(static_cast<uint32_t>(l) & 0xFFFFu);
}
constexpr int PointParamY(intptr_t l) {
    return static_cast<int16_t>((static_cast<uint32_t>(l) >> 16) & 0xFFFFu);
}

struct Window;  // opaque
using WindowHandle = Window*;

struct Message {
    WindowHandle window = nullptr;  // null for thread messages
    uint32_t id = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
};

// A window procedure: returns the message result.
using WindowProc = intptr_t (*)(WindowHandle window, uint32_t msg, uintptr_t wparam,
                                intptr_t lparam);

// ---------------------------------------------------------------------------
// Module and resources (compiled into the program, found by name and type)
// ---------------------------------------------------------------------------
struct Module;  // opaque
using ModuleHandle = Module*;
ModuleHandle GetModuleHandle();

// Resource types.
constexpr const char* RT_BITMAP = "BITMAP";
constexpr const char* RT_TEXT = "TEXT";
constexpr const char* RT_ICON = "ICON";

struct ResourceBlock {
    const uint8_t* data = nullptr;
    size_t size = 0;
};
// Finds a resource of the program by name and type. False when missing.
bool FindResource(ModuleHandle module, const char* name, const char* type, ResourceBlock* out);

// ---------------------------------------------------------------------------
// Windowing
// ---------------------------------------------------------------------------
struct WindowClass {
    const char* className = nullptr;
    WindowProc proc = nullptr;
    bool doubleClicks = false;  // report fast second clicks as *DBLCLK
    int extraWords = 0;         // pointer-sized extra words per window
    const char* iconResource = nullptr;
};
bool RegisterWindowClass(const WindowClass& wc);

// A top-level window whose class is className, or null. On X11 this looks at
// the WM_CLASS class of every top-level window of the display.
WindowHandle FindWindowByClass(const char* className);
// Raise a found window to the top and back, show it in its normal state.
void BringWindowToFront(WindowHandle window);

// Connects to the desktop's display, never to an invisible stand-in: true
// when windows can be shown. Otherwise false, with one line naming the cause
// ("cannot open display :1") in why. Later windowing calls use this
// connection; they open it themselves when nobody called this first.
bool OpenDesktop(char* why, int capacity);

void GetScreenSize(int* width, int* height);
// The outer size of a captioned, fixed-size window with the given client size.
// (On the desktop the window manager adds its frame outside the client, so
// the real backend returns the client size; CreateAppWindow takes it back.)
void AdjustWindowSize(int clientWidth, int clientHeight, int* outerWidth, int* outerHeight);

// Zoom: the window shows every pixel of the pictures presented to it as a
// zoom by zoom square, zoom 1 to 4 (platform/picture.h). Client coordinates
// (mouse messages, GetCursorClientPos, GetClientSize) and the sizes given to
// AdjustWindowSize and CreateAppWindow are picture pixels at every zoom: a
// window point (x, y) is the picture point (x / zoom, y / zoom), rounded
// down. A window created at a zoom is centred where the picture-sized one
// would have been. Ctrl with plus or minus (main keyboard or keypad) steps
// the zoom of the running window, keeping its centre where the screen
// allows (the window, frame included, stays on the desktop: detail::
// ZoomedPlace); those keys reach no window procedure.
// SetZoom(1..4) asks for that zoom: the window is created with it, or the
// running window changes to it. SetZoom(0), the default, leaves the choice
// to the host when the window is created: KESTRELAN_ZOOM (1 to 4; anything
// else is ignored with a line on stderr), else the desktop's integer scale
// (GDK_SCALE, else the X resource Xft.dpi / 96 rounded down; at most 4),
// else 1. False for a zoom outside 0..4, which changes nothing.
bool SetZoom(int zoom);
// The zoom of the program's window; without one, the zoom it would get.
int GetZoom();

// Creates the window; WM_CREATE runs (lparam = createParam) before it returns.
WindowHandle CreateAppWindow(const char* className, const char* title, int x, int y, int outerWidth,
                             int outerHeight, void* createParam);
void ShowWindow(WindowHandle window);
void DestroyWindow(WindowHandle window);  // sends WM_DESTROY
void GetClientSize(WindowHandle window, int* width, int* height);
void SetWindowWord(WindowHandle window, void* value);
void* GetWindowWord(WindowHandle window);
// WM_CLOSE destroys the window; everything else does nothing. Returns 0.
intptr_t DefaultWindowProc(WindowHandle window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
void BeginPaint(WindowHandle window);
void EndPaint(WindowHandle window);  // validates the window
WindowHandle GetFocusWindow();

// Shows a message box with one OK button and writes "caption: text" to
// stderr. Returns when the box is dismissed (its OK button, Enter, Escape
// or Space, its close button), when the program's window is asked to close,
// or when SIGINT, SIGTERM or SIGHUP arrives; the close request or the signal
// stays pending, so the program then ends as it always does. A box that
// cannot be shown (no display, no painter, a box already open) is the stderr
// line alone.
void MessageBox(WindowHandle owner, const char* text, const char* caption);

// The picture of a message box, drawn by the program with its own fonts, so
// that the box needs nothing of the display but a window: width x height
// 5-5-5 pixels, top row first, and where the OK button is (right and bottom
// outside).
constexpr int kMessageBoxMaxWidth = 400;
constexpr int kMessageBoxMaxHeight = 200;
struct MessageBoxFace {
    int width = 0;
    int height = 0;
    int okLeft = 0, okTop = 0, okRight = 0, okBottom = 0;
    uint16_t pixels[kMessageBoxMaxWidth * kMessageBoxMaxHeight] = {};
};
// Fills the face for the text within the limits above; false when it cannot.
using MessageBoxPainter = bool (*)(const char* text, MessageBoxFace* face);
// The painter every later message box is drawn with (null: none).
void SetMessageBoxPainter(MessageBoxPainter painter);

// ---------------------------------------------------------------------------
// Message queues (one per thread)
// ---------------------------------------------------------------------------
// Looks at the calling thread's queue; removes the message when remove is set.
bool PeekMessage(Message* msg, bool remove);
// Waits for a message; false when it is WM_QUIT (posted or from
// PostQuitMessage).
bool GetMessage(Message* msg);
// Key-downs of letters, digits, space and return also post WM_CHAR.
void TranslateMessage(const Message& msg);
intptr_t DispatchMessage(const Message& msg);
bool PostMessage(WindowHandle window, uint32_t id, uintptr_t wparam, intptr_t lparam);
bool PostThreadMessage(uint32_t threadId, uint32_t id, uintptr_t wparam, intptr_t lparam);
void PostQuitMessage(int code);
// Main thread: returns as soon as a message is waiting (true), or (false)
// when WakeMainThread has been called since the last return or timeoutMs have
// passed, without removing anything. The headless backend waits 1 ms of its
// clock at a time, calling the sleep hook each time.
bool WaitMessage(uint32_t timeoutMs);
// Any thread: ends the main thread's current WaitMessage, or else its next
// one at once, without a message (calls before that count as one): for news
// the main thread reads from shared state, such as a captured block.
void WakeMainThread();
// Any thread: waits until the calling thread's queue holds a message (true)
// or timeoutMs have passed (false), in real time, removing nothing.
bool WaitThreadMessage(uint32_t timeoutMs);
uint32_t GetCurrentThreadId();
// Main thread: takes in what the desktop has sent so far, then removes every
// input message waiting in the queue (keys, characters, mouse messages and
// commands); everything else stays, in order. A modal loop calls it once it
// is fully shown, so nothing the user did before that acts inside it.
void DiscardInput();

// ---------------------------------------------------------------------------
// Clocks and input state
// ---------------------------------------------------------------------------
uint32_t TimeGetTime();   // multimedia clock, ms
uint32_t GetTickCount();  // tick count, ms
// Drives both clocks from the program instead of from time: until
// ReleaseClock they return `ms`, for frames run over recorded audio, where
// the time is the recording's. Sleep still sleeps.
void DriveClock(uint32_t ms);
void ReleaseClock();
void Sleep(uint32_t ms);
// True while the physical left button is down (the asynchronous state).
bool IsLeftButtonDown();
// Whether a key was down as of the last message taken from the main queue
// (its WM_KEYDOWN taken, its WM_KEYUP not yet): the state that goes with
// the message being handled, so Ctrl+S can tell itself from S.
bool IsKeyHeld(uint32_t virtualKey);
// The pointer in client coordinates of the focus window; false without one.
bool GetCursorClientPos(int* x, int* y);
// Key auto-repeat for this program's own window (never the desktop's).
void SetKeyRepeat(int delayCode, int speedCode);

// ---------------------------------------------------------------------------
// Bitmap sections and presentation
// ---------------------------------------------------------------------------
#pragma pack(push, 1)
struct BitmapInfoHeader {
    uint32_t size;
    int32_t width;
    int32_t height;  // negative: top row first
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
};
struct BitmapInfo {
    BitmapInfoHeader header;
    uint32_t palette[1];
};
#pragma pack(pop)
static_assert(sizeof(BitmapInfoHeader) == 40, "bitmap information header is 40 bytes");
static_assert(sizeof(BitmapInfo) == 44, "bitmap information block is 44 bytes");

// Zeroed, 64-byte aligned memory for what every frame reads and writes (the
// pictures, the analysis arrays), kept together where the kernel can back it
// with large pages; null on failure. Given back with FreeFrameMemory only.
void* AllocateFrameMemory(size_t bytes);
void FreeFrameMemory(void* p);

struct Bitmap;  // opaque
using BitmapHandle = Bitmap*;
// Allocates zeroed pixel memory for a 16-bit uncompressed section; null on
// failure or for any other description. Rows are padded to 4 bytes, so the
// block holds at least width x height pixels.
BitmapHandle CreateDibSection(const BitmapInfo& info, void** bits);
void DeleteBitmap(BitmapHandle bitmap);
// Copies a whole 16-bit 5-5-5 picture to the window's client area (only rows
// that changed since the last picture reach the display).
void PresentBits(WindowHandle window, const BitmapInfo& info, const void* bits);

// ---------------------------------------------------------------------------
// Help viewer
// ---------------------------------------------------------------------------
// Opens a help file at its contents without blocking the caller, with the
// desktop's opener. The file, or better its HTML form beside it (NAME.html),
// is looked for in the working directory, beside the program, then where the
// install put it. Says so in a message box when it cannot, naming the file.
void OpenHelp(WindowHandle owner, const char* fileName);

// ---------------------------------------------------------------------------
// Threads, events, locks
// ---------------------------------------------------------------------------
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_IDLE = -15;

struct Thread;  // opaque
using ThreadHandle = Thread*;
using ThreadProc = uint32_t (*)(void* arg);
// Starts a thread at once; null on failure. *threadId gets its queue id.
ThreadHandle CreateThread(ThreadProc proc, void* arg, uint32_t* threadId);
bool IsThreadActive(ThreadHandle thread);
// Best effort: a refused raised priority leaves the thread at its old one.
void SetThreadPriority(ThreadHandle thread, int priority);
// True when the thread ended within the time.
bool WaitForThread(ThreadHandle thread, uint32_t timeoutMs);
// Releases the handle; a thread still running is abandoned (detached).
void CloseThread(ThreadHandle thread);

struct Event;  // opaque
using EventHandle = Event*;
EventHandle CreateEvent(bool autoReset, bool initiallySignalled);
void SetEvent(EventHandle event);
void ResetEvent(EventHandle event);
// True when signalled within the time (an auto-reset event is then reset).
bool WaitForEvent(EventHandle event, uint32_t timeoutMs);
void CloseEvent(EventHandle event);

class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void Enter();
    void Leave();

private:
    alignas(8) unsigned char storage_[64];
};

class Lock {
public:
    explicit Lock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~Lock() { cs_.Leave(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    CriticalSection& cs_;
};

// ---------------------------------------------------------------------------
// Wave input
// ---------------------------------------------------------------------------
constexpr uint16_t WAVE_FORMAT_PCM = 1;
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
};

constexpr uint32_t WHDR_DONE = 0x01;
constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_INQUEUE = 0x10;
struct WaveHeader {
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;
    uint32_t bytesRecorded = 0;
    uintptr_t user = 0;
    uint32_t flags = 0;
};

struct WaveIn;  // opaque
using WaveInHandle = WaveIn*;
uint32_t WaveInGetNumDevs();
// Opens device `index` with exactly `format`; buffer-done messages
// (MM_WIM_DATA, lparam = WaveHeader*) go to the thread `threadId`.
bool WaveInOpen(WaveInHandle* out, uint32_t index, const WaveFormat& format, uint32_t threadId,
                void* instance);
// The same, but each buffer done is handed to `proc(instance, header)`, in
// order, on the thread that finished it: the device's own (the one that
// takes the sound server's traffic), or the caller of WaveInReset. No lock of
// the device is held meanwhile: proc may hand the buffer back and stop the
// device, but must not reset or close it. No thread wakes for a block.
using WaveInProc = void (*)(void* instance, WaveHeader* header);
bool WaveInOpenWithProc(WaveInHandle* out, uint32_t index, const WaveFormat& format,
                        WaveInProc proc, void* instance);
bool WaveInPrepareHeader(WaveInHandle device, WaveHeader* header);
bool WaveInUnprepareHeader(WaveInHandle device, WaveHeader* header);
bool WaveInAddBuffer(WaveInHandle device, WaveHeader* header);
bool WaveInStart(WaveInHandle device);
bool WaveInStop(WaveInHandle device);
// Returns every queued buffer, the partly filled one with its byte count.
bool WaveInReset(WaveInHandle device);
bool WaveInClose(WaveInHandle device);

// Capture devices by the names users choose them with: on a PulseAudio
// server its source names, otherwise SDL's capture device names.
constexpr int kMaxDeviceName = 256;
struct WaveInDevice {
    char name[kMaxDeviceName];
    bool isDefault;  // the desktop's default input
};
// The devices that record `format`, the default first (on PulseAudio the
// monitors of outputs last). Writes at most max; returns how many it wrote.
int WaveInListDevices(const WaveFormat& format, WaveInDevice* out, int max);
// From now on the device numbers cover only the device of this name, as
// number 0. False, and nothing changes, when there is no such device. Call
// before any device is opened.
bool WaveInChooseDevice(const char* name);
// True once the device chosen with WaveInChooseDevice has left a sound
// server that stays up (removed, its recording ended or moved to another
// device by the server). A server that goes away and comes back is not
// this. Cheap; never blocks.
bool WaveInChosenGone();
// Bytes of capture the sound server lost since the start: holes in its
// stream, handed on as silence so that the timing holds. Cheap; never
// blocks; any thread.
uint64_t CaptureLostBytes();
// True when the sound server took the connection and then did not answer
// as the devices were first asked for (a stopped process); `line` then gets
// "kestrelan: the sound server NAME did not answer" (at most
// size bytes, terminated, no newline; the name escaped). The program waits
// for it once, a few seconds, its window shown and served meanwhile (a
// termination signal or a close request ends the wait at once). Then there
// are no capture devices, no other way to the same server is tried, and
// the sound engine's output waits for the server as for one that went
// away; when the live program's devices asked first, the platform has said
// so on stderr, with the reconnect loop.
bool SilentSoundServer(char* line, size_t size);
// What was tried in looking for a capture device, for the line that says
// none was found, in words a user can act on: the sound server's address
// and how it answered, and the other audio driver asked ("no sound server
// answers at unix:/run/user/1000/pulse/native, and SDL's audio driver alsa
// offers none"). Names escaped; at most size bytes, always
// terminated, no newline. May ask the audio libraries (main thread).
void DescribeCaptureSearch(char* out, size_t size);
// How many times the sound server has been reached again since the start:
// a silent one that answered at last (its capture devices are there from
// then on, and SilentSoundServer is false), or one back after it went away.
// Cheap; never blocks. Capture that could not start may be tried again
// when it changes.
uint32_t SoundServerReturns();

// ---------------------------------------------------------------------------
// Files (small binary files, read and written whole)
// ---------------------------------------------------------------------------
// Reads the first bytes (at most `capacity`) of a regular file into buffer;
// *length gets how many there were. Returns 0, or the errno value of why
// nothing was read: ENOENT when the name leads to nothing (a dangling link
// too), EISDIR for a directory, EEXIST for a device, FIFO or socket (as
// ReplaceFile says it), else what opening or reading it said (EACCES, EIO,
// ...). A link is followed to what it names; a FIFO, a device or a directory
// is never opened for reading. Never blocks.
int ReadFileStart(const char* path, void* buffer, size_t capacity, size_t* length);
// Whether two names lead to one file: the same name, or the same device and
// inode (through links, or two paths to one file) when both exist.
bool SameFile(const char* a, const char* b);
// Whether a device, FIFO or socket is in the place of `path` (a link
// followed): nothing is to be written beside such a name.
bool IsSpecialFile(const char* path);
// Replaces the file `path` with exactly these bytes: they are written to a
// new file in the same directory (created exclusively, never through a
// link), flushed to the disk, and the new file is renamed over `path`. A
// link named `path` is replaced, its target never opened. A device, FIFO or
// socket of that name (or that a link of that name leads to) is never
// replaced: EEXIST. A regular file replaced passes its permissions to the
// new one (its owner's read and write always added) and, where the saver
// may give it (root), its owner. A success also removes the new files that
// saves of ended processes left beside `path` (a minute old or more).
// Returns 0, or the errno value of the step that failed; then `path` is
// left as it was and the new file is removed.
int ReplaceFile(const char* path, const void* data, size_t size);
// A new file written beside the file it is to replace, then put in its
// place. It lies in the same folder (so the rename stays on one file
// system), under a name of its own of at most 255 bytes (a long name is
// shortened for it, so any name the folder takes will do), created
// exclusively and never through a link. Until it is put in place or
// discarded it is listed for removal: a signal that ends the process (one
// whose action is still the default: SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ, a
// fault...) removes it first, then ends the process by that signal.
constexpr int kFileNameMax = 255;
struct NewFile {
    int fd = -1;                         // open for writing; whoever closes it sets it to -1
    int folder = -1;                     // the folder, opened for the *at calls
    int slot = -1;                       // where it is listed for removal on a signal
    char name[kFileNameMax + 1] = {};    // its own name in the folder
    char target[kFileNameMax + 1] = {};  // the name it is to take
    char origin[kFileNameMax + 1] = {};  // the name its own was made from
    int placed = 0;                      // how it was put in place (while that goes on)
};
// Creates the new file for `path` with the usual permissions (0666 less the
// umask); a regular file of that name passes on its permissions (its
// owner's read and write always added) and, where the caller may give it
// (root), its owner. Returns 0, or the errno value (and nothing is made).
int CreateFileBeside(const char* path, NewFile* file);
// Puts the written and closed new files in place of their targets, all of
// them or none: when one cannot be put in place, those already put are
// taken back and every target is left as it was. With `replace` false a
// target that exists is never replaced (EEXIST). No signal comes between
// the renames. A success makes the renames durable and removes the new
// files that ended processes left beside the targets (a minute old or
// more). Returns 0 or the errno value of the step that failed (and, when
// `failed` is given, the index of the file it failed for).
int PutFilesInPlace(NewFile* const* files, int count, bool replace, int* failed = nullptr);
// Removes a new file not put in place, closes what is still open and takes
// it off the list; a file put in place is only closed.
void DiscardFile(NewFile* file);
// A file for scratch data that nobody else sees and that goes with its
// descriptor: in $TMPDIR (or /tmp when that is unset), whose name is written
// to `folder`. Returns the descriptor (read and write), or -1 with errno set.
int CreateScratchFile(char* folder, size_t capacity);

// ---------------------------------------------------------------------------
// Losing the display
// ---------------------------------------------------------------------------
// The program's last act when its display goes away for good (the X server
// ended, or closed the program's connection as xkill does): the platform
// says why in one line on stderr, runs `handler` on the main thread (where
// the program keeps what it must, its settings), and ends the process with
// exit status 1; nothing else runs after it, no destructor either.
void SetDisplayLostHandler(void (*handler)());
// True once another program destroyed the program's window: the platform
// said so on stderr and asked the window to close, ahead of any queued
// input, so the session ends the usual way; its exit status is then 1.
bool WindowLost();

// ---------------------------------------------------------------------------
// Text for the terminal
// ---------------------------------------------------------------------------
// Names and values in the program's messages (file, device and server names,
// what the command line or the environment said) with their control
// characters as escapes: \n, \t, and \xHH for the other bytes below 0x20
// and 0x7F and for every byte that is not part of well-formed UTF-8; the
// C1 controls (U+0080..U+009F) and the bidirectional marks, embeddings,
// overrides and isolates (U+061C, U+200E, U+200F, U+202A..U+202E,
// U+2066..U+2069) as \uHHHH. A name holding a line break, a terminal
// sequence or a reordering mark still makes one plain line and never
// reaches the terminal raw; other UTF-8 stays as it is.
void WriteEscaped(std::FILE* to, const char* text);
// The same into out: at most size bytes, always terminated (an escape is
// never cut in two). Returns out.
const char* EscapeText(char* out, size_t size, const char* text);

// ---------------------------------------------------------------------------
// Process
// ---------------------------------------------------------------------------
// Installs the handlers that turn SIGINT, SIGTERM and SIGHUP into a close
// request of the program's window (taken before any queued input), ignores
// SIGPIPE, and accepts every floating-point error.
void InstallProcessHandlers();
// Whether a close request raised by one of those signals (or by the loss of
// the window) waits to be taken: a start that sees one begins nothing more.
bool ClosePending();

}  // namespace platform
