/* A small, fast X client for bench/window_measure.sh: times a program's first frame and the
 * delay from a key to the changed pixel, by reading the window back with XGetImage.
 *
 *   x_probe startup -- PROGRAM [ARGS...]
 *       Starts PROGRAM and prints, in ms from just before its exec, when a top-level window of
 *       it was first mapped, when one first showed a pixel that is not black (the display's
 *       root must be black: Xvfb -br) and when that window last changed before it stayed the
 *       same for a second (its settled first screen). Then prints "ready", waits for the
 *       program to end and exits with its status, so that the caller can measure it meanwhile.
 *   x_probe latency WINDOW X Y KEY1 KEY2 COUNT [xtest|xdotool]
 *       COUNT times, alternating KEY1 and KEY2 (keysym names): sends the key to the focused
 *       window, either as an XTEST event (what xdotool sends) or by running `xdotool key`, and
 *       prints the ms until the pixel (X, Y) of WINDOW differs from what it was before the key.
 *       A key that changes nothing within two seconds prints "timeout".
 *   x_probe burst KEY1 KEY2 RATE COUNT
 *       Sends COUNT keys, alternating KEY1 and KEY2, as XTEST events at RATE keys a second to
 *       the focused window, on a fixed timeline, as a person typing fast would.
 *
 * Build: cc -O2 -o x_probe x_probe.c -lX11 -lXtst
 */
/* glibc reads this switch by its own reserved name. */
#define _GNU_SOURCE /* NOLINT(bugprone-reserved-identifier,readability-identifier-naming) */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static double NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void SleepUs(long us) {
  struct timespec t = {us / 1000000, (us % 1000000) * 1000};
  nanosleep(&t, NULL);
}

/* Windows that vanish between XQueryTree and XGetImage are no error worth stopping for. */
static int IgnoreErrors(Display *display, XErrorEvent *event) {
  (void)display;
  (void)event;
  return 0;
}

/* Whether the window shows anything but black, and a hash of what it shows. */
static int Look(Display *display, Window window, unsigned long long *hash) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return 0;
  XImage *image =
      XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == NULL) return 0;
  int coloured = 0;
  unsigned long long h = 1469598103934665603ULL;
  for (int y = 0; y < attributes.height; ++y) {
    // Straight from the data in the usual 32-bit layout: this runs every few ms.
    const uint32_t *row = (const uint32_t *)(image->data + (size_t)y * image->bytes_per_line);
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel =
          (image->bits_per_pixel == 32 ? row[x] : XGetPixel(image, x, y)) & 0xFFFFFF;
      coloured |= pixel != 0;
      h = (h ^ pixel) * 1099511628211ULL;
    }
  }
  XDestroyImage(image);
  *hash = h;
  return coloured;
}

static int Startup(char **argv) {
  Display *display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "x_probe: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);
  const Window root = DefaultRootWindow(display);
  Window *before = NULL;
  unsigned int before_count = 0;
  Window parent_return, root_return;
  XQueryTree(display, root, &root_return, &parent_return, &before, &before_count);

  const double start = NowMs();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], NULL, NULL, argv, environ) != 0) {
    perror("x_probe: cannot start the program");
    return 2;
  }
  double mapped_ms = -1, frame_ms = -1;
  Window shown = 0;
  int status = 0;
  while (frame_ms < 0) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      fprintf(stderr, "x_probe: the program ended before its first frame\n");
      return 2;
    }
    if (NowMs() - start > 60000) {
      fprintf(stderr, "x_probe: no frame within a minute\n");
      break;
    }
    Window *children = NULL;
    unsigned int count = 0;
    if (XQueryTree(display, root, &root_return, &parent_return, &children, &count)) {
      for (unsigned int i = 0; i < count && frame_ms < 0; ++i) {
        int old = 0;
        for (unsigned int k = 0; k < before_count && !old; ++k) old = before[k] == children[i];
        XWindowAttributes attributes;
        if (old || !XGetWindowAttributes(display, children[i], &attributes)) continue;
        if (attributes.map_state != IsViewable || attributes.width * attributes.height < 10000) {
          continue;
        }
        const double now = NowMs();
        if (mapped_ms < 0) mapped_ms = now - start;
        unsigned long long hash = 0;
        if (Look(display, children[i], &hash)) {
          frame_ms = now - start;
          shown = children[i];
        }
      }
      if (children != NULL) XFree(children);
    }
    SleepUs(1000);
  }
  double settled_ms = frame_ms;
  if (shown != 0) {
    unsigned long long last = 0;
    Look(display, shown, &last);
    while (NowMs() - start < frame_ms + 30000 && NowMs() - start < settled_ms + 1000) {
      SleepUs(2000);
      unsigned long long hash = 0;
      Look(display, shown, &hash);
      if (hash != last) {
        last = hash;
        settled_ms = NowMs() - start;
      }
    }
  }
  printf("pid %d\nmapped_ms %.1f\nframe_ms %.1f\nsettled_ms %.1f\nwindow %lu\nready\n", (int)pid,
         mapped_ms, frame_ms, settled_ms, (unsigned long)shown);
  fflush(stdout);
  XCloseDisplay(display);
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

static unsigned long PixelAt(Display *display, Window window, int x, int y) {
  XImage *image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == NULL) return ~0UL;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return pixel;
}

// The display, with the key codes of the two keys a measurement alternates; NULL (with a
// message) when either is missing.
static Display *OpenWithKeys(const char *key1, const char *key2, KeyCode codes[2]) {
  Display *display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "x_probe: cannot open the display\n");
    return NULL;
  }
  const char *names[2] = {key1, key2};
  for (int k = 0; k < 2; ++k) {
    const KeySym sym = XStringToKeysym(names[k]);
    codes[k] = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (codes[k] == 0) {
      fprintf(stderr, "x_probe: no key for %s in the keymap\n", names[k]);
      XCloseDisplay(display);
      return NULL;
    }
  }
  return display;
}

static int Latency(Window window, int x, int y, const char *key1, const char *key2, int count,
                   int use_xdotool) {
  KeyCode codes[2];
  Display *display = OpenWithKeys(key1, key2, codes);
  if (display == NULL) return 2;
  const char *names[2] = {key1, key2};
  for (int i = 0; i < count; ++i) {
    const int k = i % 2;
    const unsigned long before = PixelAt(display, window, x, y);
    const double start = NowMs();
    pid_t helper = 0;
    if (use_xdotool) {
      char *args[] = {"xdotool", "key", (char *)names[k], NULL};
      if (posix_spawnp(&helper, "xdotool", NULL, NULL, args, environ) != 0) {
        perror("x_probe: cannot run xdotool");
        return 2;
      }
    } else {
      XTestFakeKeyEvent(display, codes[k], True, CurrentTime);
      XTestFakeKeyEvent(display, codes[k], False, CurrentTime);
      XFlush(display);
    }
    double delay = -1;
    while (NowMs() - start < 2000) {
      if (PixelAt(display, window, x, y) != before) {
        delay = NowMs() - start;
        break;
      }
      SleepUs(200);
    }
    if (delay < 0) {
      printf("timeout\n");
    } else {
      printf("%.2f\n", delay);
    }
    fflush(stdout);
    if (helper != 0) waitpid(helper, NULL, 0);
    SleepUs(150000);  // lets the window settle, and keeps the presses apart as a person's are
  }
  XCloseDisplay(display);
  return 0;
}

static int Burst(const char *key1, const char *key2, double rate, int count) {
  KeyCode codes[2];
  Display *display = OpenWithKeys(key1, key2, codes);
  if (display == NULL) return 2;
  const double start = NowMs();
  for (int i = 0; i < count; ++i) {
    const double due = start + i * 1000.0 / rate;
    const double now = NowMs();
    if (due > now) SleepUs((long)((due - now) * 1000));
    XTestFakeKeyEvent(display, codes[i % 2], True, CurrentTime);
    XTestFakeKeyEvent(display, codes[i % 2], False, CurrentTime);
    XFlush(display);
  }
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}

int main(int argc, char **argv) {
  if (argc >= 4 && strcmp(argv[1], "startup") == 0 && strcmp(argv[2], "--") == 0) {
    return Startup(argv + 3);
  }
  if ((argc == 8 || argc == 9) && strcmp(argv[1], "latency") == 0) {
    const int use_xdotool = argc == 9 && strcmp(argv[8], "xdotool") == 0;
    return Latency(strtoul(argv[2], NULL, 0), atoi(argv[3]), atoi(argv[4]), argv[5], argv[6],
                   atoi(argv[7]), use_xdotool);
  }
  if (argc == 6 && strcmp(argv[1], "burst") == 0) {
    return Burst(argv[2], argv[3], atof(argv[4]), atoi(argv[5]));
  }
  fprintf(stderr,
          "usage: x_probe startup -- PROGRAM [ARGS...]\n"
          "       x_probe latency WINDOW X Y KEY1 KEY2 COUNT [xtest|xdotool]\n"
          "       x_probe burst KEY1 KEY2 RATE COUNT\n");
  return 2;
}
