/* The virtual parent: how a headless host gives a control loaded from a shared library a
 * window to live in without either side sharing a window library. The control's library
 * exports one C function, KVX_VIRTUAL_PARENT_ENTRY, of type KvxGetVirtualParentFn; the
 * table it returns makes parents in the control's own copy of the window layer. The host
 * passes a parent's handle where a native window is expected; the control's window then
 * lives in memory inside it, and the host feeds it input and sizes, reads its pixels and
 * answers its dialogs and menus through the table. The control's windows are read with
 * the windows made inside them.
 *
 * Plain C types only, so that C and C++ hosts of any build can use it. Every function
 * runs on the thread whose default GLib main context serves the control's window queue
 * (the host's UI thread); the control's queued messages are dispatched by that context.
 * A parent handle is never 0 and never a valid X11 id. Integer results are 1 for success
 * and 0 for failure (a dead or unknown parent, a bad argument). */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The layout version: a table of this version begins with these members in this order;
 * later versions only append members (the size member says how many there are). */
#define KVX_VIRTUAL_PARENT_VERSION 1u
#define KVX_VIRTUAL_PARENT_ENTRY "KvxGetVirtualParent"

enum {
  KVX_DIALOG_STATIC = 0,
  KVX_DIALOG_RADIO = 1,
  KVX_DIALOG_BUTTON = 2,
  KVX_DIALOG_READ_ONLY_EDIT = 3,
  KVX_DIALOG_CHECK_BOX = 4,
  KVX_DIALOG_GROUP_BOX = 5,
  KVX_DIALOG_EDIT = 6,
  KVX_DIALOG_LIST_BOX = 7,
  KVX_DIALOG_BITMAP = 8
};

typedef struct KvxDialogControl {
  int32_t kind; /* KVX_DIALOG_* */
  int32_t id;
  const char* text; /* UTF-8 */
  int32_t checked;  /* radios and check boxes: checked when the dialog opens */
} KvxDialogControl;

typedef struct KvxDialog {
  int32_t template_id; /* 0: not made from a template */
  const char* caption;
  const KvxDialogControl* controls; /* in tab order */
  uint32_t control_count;
} KvxDialog;

/* Filled in before the handler is called with what an unattended dialog answers (its
 * first push button, the radio checked at first); the handler may change both. */
typedef struct KvxDialogAnswer {
  int32_t button;  /* the push button that ends the dialog; 0 closes it otherwise */
  int32_t checked; /* the radio checked at the end; 0 for none */
} KvxDialogAnswer;

/* parent: the virtual parent of the dialog's owner, 0 when it has none. The texts live
 * until the handler returns. */
typedef void (*KvxDialogHandler)(void* context, uint64_t parent, const KvxDialog* dialog,
                                 KvxDialogAnswer* answer);

/* Answers an open-file dialog: copies the chosen path (UTF-8, NUL-terminated, at most
 * capacity bytes with the NUL) into path and returns 1, or returns 0 to cancel. filter is
 * "NAME|PATTERN". */
typedef int32_t (*KvxFileHandler)(void* context, uint64_t parent, const char* title,
                                  const char* filter, const char* initial, char* path,
                                  size_t capacity);

enum { KVX_MENU_CHECKED = 1, KVX_MENU_GRAYED = 2, KVX_MENU_SEPARATOR = 4 };

typedef struct KvxMenuItem {
  uint32_t id; /* 0 for a separator */
  uint32_t flags; /* KVX_MENU_* */
  const char* text;
} KvxMenuItem;

/* The chosen item's id, 0 for none; (x, y) is the point in the parent. */
typedef uint32_t (*KvxMenuHandler)(void* context, uint64_t parent, const KvxMenuItem* items,
                                   uint32_t count, int32_t x, int32_t y);

/* A dialog with a procedure has ended: its caption, the result it ended with, answered 0
 * when it stayed open after WM_CLOSE and had to be ended (with 2, cancel). */
typedef void (*KvxDialogReportHandler)(void* context, uint64_t parent, const char* caption,
                                       int32_t result, int32_t answered);
/* A dialog step "png:FILE": the dialog's picture, 0x00RRGGBB row by row, for the host to
 * write; 1 when written. */
typedef int32_t (*KvxDialogPictureHandler)(void* context, uint64_t parent, const char* file,
                                           const uint32_t* pixels, int32_t width,
                                           int32_t height);
/* A message the control posted to its parent itself, handed over by dispatch. */
typedef void (*KvxParentMessageHandler)(void* context, uint64_t parent, uint32_t message,
                                        uint64_t wparam, int64_t lparam);
/* The control gave the key focus to its parent (its own windows lost it). */
typedef void (*KvxParentFocusHandler)(void* context, uint64_t parent);

typedef struct KvxVirtualParent {
  uint32_t version; /* KVX_VIRTUAL_PARENT_VERSION */
  uint32_t size;    /* sizeof(KvxVirtualParent) of the control's build */
  /* A parent of that size (each 1 to 16384), 0 on failure. */
  uint64_t (*create)(int32_t width, int32_t height);
  /* Destroys the parent and every window still in it. */
  int32_t (*destroy)(uint64_t parent);
  int32_t (*resize)(uint64_t parent, int32_t width, int32_t height);
  int32_t (*get_size)(uint64_t parent, int32_t* width, int32_t* height);
  /* Input at (x, y) of the parent: to the window holding the mouse capture, else the
   * topmost window of the parent whose region holds the point (0 when none does).
   * button: 1 left, 2 middle, 3 right. */
  int32_t (*mouse_move)(uint64_t parent, int32_t x, int32_t y);
  int32_t (*mouse_button)(uint64_t parent, int32_t button, int32_t down, int32_t x, int32_t y);
  /* A virtual key (1 to 255) to the parent's window with the focus, else its first one. */
  int32_t (*key)(uint64_t parent, uint32_t virtual_key, int32_t down);
  /* The parent as it is seen, 0x00RRGGBB row by row: black, then each of its windows'
   * pictures in creation order, clipped to their regions, each followed by the child
   * windows made in it (clipped to it). capacity counts pixels and must hold
   * width * height. */
  int32_t (*read_pixels)(uint64_t parent, uint32_t* out, size_t capacity);
  /* Handlers for every parent of this copy; a null handler restores the default (the
   * unattended answer, no menu item). */
  void (*set_dialog_handler)(KvxDialogHandler handler, void* context);
  void (*set_menu_handler)(KvxMenuHandler handler, void* context);
  /* Members from here on exist when size covers them. */
  /* Inside a dialog handler only: the state a check box or radio (checked 0 or 1) or an
   * editable edit (its text) has when the dialog ends. 0 for an id the dialog lacks or
   * outside a handler. */
  int32_t (*set_dialog_check)(int32_t id, int32_t checked);
  int32_t (*set_dialog_text)(int32_t id, const char* text);
  /* The handler of open-file dialogs for every parent of this copy; null restores the
   * default (cancel). */
  void (*set_file_handler)(KvxFileHandler handler, void* context);
  /* Members from here on exist when size covers them. */
  /* Queues the steps for the next dialog with a procedure that this copy opens; each call
   * serves one dialog, in order. A dialog finding the queue empty presses its default
   * push button, or cancels without one. The steps, played as a user acts: "ok",
   * "cancel", "click:ID", "check:ID", "uncheck:ID", "text:ID=TEXT", "select:ID=N",
   * "dblclick:ID=N", "down:X,Y", "up:X,Y", "at:X,Y" (dialog pixels), "wait:MS" (advances
   * this copy's time, each timer due on the way firing in turn), "key:RETURN",
   * "key:ESCAPE", "png:FILE" (to the picture handler).
   * A step the dialog refuses ends the play; when the steps run out the dialog gets
   * WM_CLOSE. 0 when count exceeds 4096 or a step is null. */
  int32_t (*queue_dialog_steps)(const char* const* steps, uint32_t count);
  /* Queues the answer to the next file dialog (save or open) of this copy: a path, or
   * null to cancel. Open dialogs finding the queue empty go to the file handler; save
   * dialogs are cancelled. */
  int32_t (*queue_file_answer)(const char* path);
  /* Handlers for every parent of this copy; null removes one. */
  void (*set_dialog_report_handler)(KvxDialogReportHandler handler, void* context);
  void (*set_dialog_picture_handler)(KvxDialogPictureHandler handler, void* context);
  void (*set_parent_message_handler)(KvxParentMessageHandler handler, void* context);
  void (*set_parent_focus_handler)(KvxParentFocusHandler handler, void* context);
  /* The host gives the key focus to the parent's windows (focused 1: the one that had it
   * last, else the first) or takes it from them (0). */
  int32_t (*focus)(uint64_t parent, int32_t focused);
  /* Moves this copy's time on by ms: the first call puts a manual clock in place of the
   * real one for the rest of the process (0 when another one stands in already). Timers
   * that come due run at the next dispatch. */
  int32_t (*advance_time)(uint32_t ms);
  /* Runs everything pending (posted messages, paints, due timers, the GLib main context's
   * ready sources), then hands the posts addressed to parents to the message handler.
   * The number of messages handed over. */
  uint32_t (*dispatch)(void);
  /* Members from here on exist when size covers them. */
  /* Runs a property page of this library (page: its IPropertyPage) for one object (an
   * IUnknown) in a modal frame with OK, Cancel and Apply over the parent: 1 when the page
   * applied, 0 when it did not, -1 when it could not run. Dialog handlers answer it. */
  int32_t (*run_property_frame)(uint64_t parent, void* object, void* page);
  /* Members from here on exist when size covers them. */
  /* Where the parent's windows are seen, as read_pixels composes them: 0xFFFFFFFF inside
   * a window, 0 elsewhere (a window's black is no hole in it). */
  int32_t (*read_coverage)(uint64_t parent, uint32_t* out, size_t capacity);
} KvxVirtualParent;

/* The table of that version, null when the library does not provide it. */
typedef const KvxVirtualParent* (*KvxGetVirtualParentFn)(uint32_t version);

#ifdef __cplusplus
}  /* extern "C" */
#endif
