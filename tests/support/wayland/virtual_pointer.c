// The tests' pointer on a wlroots compositor: one virtual pointer (zwlr_virtual_pointer_v1) that lives
// as long as the tool, so that clients see a pointer on the seat from their start, driven by lines on
// standard input as a real mouse would move and click:
//
//   tindrell-virtual-pointer WIDTH HEIGHT      (the output's size in pixels)
//   move X Y | click left|right|middle | press BUTTON | release BUTTON
//
// It prints "ready" once the pointer is on the seat, "ok" once the compositor has taken a line's
// events (or "error"), and leaves at the end of its input.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

// Button codes of linux/input-event-codes.h.
enum { kLeft = 0x110, kRight = 0x111, kMiddle = 0x112 };

static struct zwlr_virtual_pointer_manager_v1* manager;
static struct wl_seat* seat;

static void OnGlobal(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
  else if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
    seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
}

static void OnGlobalRemove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

static uint32_t Now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

static int Button(const char* name) {
  if (strcmp(name, "left") == 0) return kLeft;
  if (strcmp(name, "right") == 0) return kRight;
  if (strcmp(name, "middle") == 0) return kMiddle;
  return -1;
}

// Sends one line's events; 0 when the line is not understood.
static int Step(struct zwlr_virtual_pointer_v1* pointer, char* line, uint32_t width, uint32_t height) {
  char* verb = strtok(line, " \t\n");
  char* first = strtok(NULL, " \t\n");
  char* second = strtok(NULL, " \t\n");
  if (!verb || !first) return 0;
  if (strcmp(verb, "move") == 0 && second) {
    zwlr_virtual_pointer_v1_motion_absolute(pointer, Now(), (uint32_t)atoi(first), (uint32_t)atoi(second), width,
                                            height);
    zwlr_virtual_pointer_v1_frame(pointer);
    return 1;
  }
  const int button = Button(first);
  const int press = !strcmp(verb, "click") || !strcmp(verb, "press");
  const int release = !strcmp(verb, "click") || !strcmp(verb, "release");
  if (button < 0 || !(press || release)) return 0;
  if (press) {
    zwlr_virtual_pointer_v1_button(pointer, Now(), (uint32_t)button, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer);
  }
  if (release) {
    zwlr_virtual_pointer_v1_button(pointer, Now(), (uint32_t)button, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: tindrell-virtual-pointer WIDTH HEIGHT < steps\n");
    return 2;
  }
  const uint32_t width = (uint32_t)atoi(argv[1]), height = (uint32_t)atoi(argv[2]);
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "no Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, NULL);
  wl_display_roundtrip(display);
  if (!manager) {
    fprintf(stderr, "the compositor offers no virtual pointer\n");
    return 1;
  }
  struct zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  if (wl_display_roundtrip(display) < 0) return 1;
  puts("ready");
  fflush(stdout);
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    const int understood = Step(pointer, line, width, height);
    if (wl_display_roundtrip(display) < 0) return 1;
    puts(understood ? "ok" : "error");
    fflush(stdout);
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  zwlr_virtual_pointer_manager_v1_destroy(manager);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
