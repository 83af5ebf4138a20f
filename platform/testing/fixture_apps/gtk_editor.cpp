// SPDX-License-Identifier: GPL-3.0-or-later
// A GTK 3 editor window for tests on a real desktop: a multi-line text area and a single-line field
// with known accessible names, and an automatic correction of its own (a slip such as "teh" before
// a typed space or punctuation mark becomes "the").
//
//   fixture-editor-gtk [--x N] [--y N] [--width N] [--height N] [--text-file PATH]
//                      [--ready-file PATH] [--focus area|field] [--late-caret-keys MS]
//                      [--second-window CLASS [--second-ready-file PATH]]
//                      [--late-corrections MS]
//
// --late-caret-keys handles each key that only moves the caret (arrows, Home, End, page keys) MS
// milliseconds after it arrives, as a busy editor may; every other key is handled at once unless
// keys are still waiting, so that keys always take effect in the order they came.
// --late-corrections corrects a slip in the text area MS milliseconds after the key that ended
// it, as a spelling service or an editor busy with a long text may, instead of once the
// insertion is over.
//
// --second-window shows a second, equal window of the WM_CLASS CLASS (instance and class) to the
// right of the first one when the process gets SIGUSR1, as one process of an office suite shows
// the windows of its several applications, some of them late.
//
// Once the window is on screen it prints "ready" on standard output and, when asked, writes
// "ready" to the ready file (written whole under another name, then renamed); the second window
// writes its own ready file. Return in the field
// moves the field into a frame of its own, once: a change of parent for tests to watch.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>

#include "autocorrect.h"

namespace {

struct Options {
  int x = 20;
  int y = 20;
  int width = 560;
  int height = 420;
  std::string textFile;
  std::string readyFile;
  bool focusField = false;
  int lateCaretKeysMs = 0;
  std::string secondWindowClass;
  std::string secondReadyFile;
  int lateCorrectionsMs = 0;
};

// A key event held back, and when it is due (monotonic microseconds).
struct HeldKey {
  GdkEvent* event;
  gint64 due;
};

struct Editor {
  Options options;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* field = nullptr;
  GtkWidget* area = nullptr;
  GtkTextBuffer* buffer = nullptr;
  bool correcting = false;
  bool announced = false;
  bool fieldMoved = false;
  std::deque<HeldKey> heldKeys;
  guint heldKeysTimer = 0;
  bool deliveringHeldKey = false;
};

// A correction waiting for the end of the current insertion: the offset of the typed character
// that ended the word.
struct PendingCorrection {
  Editor* editor;
  int triggerOffset;
};

bool parseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (arg == "--x" && (v = value())) {
      options->x = std::atoi(v);
    } else if (arg == "--y" && (v = value())) {
      options->y = std::atoi(v);
    } else if (arg == "--width" && (v = value())) {
      options->width = std::atoi(v);
    } else if (arg == "--height" && (v = value())) {
      options->height = std::atoi(v);
    } else if (arg == "--text-file" && (v = value())) {
      options->textFile = v;
    } else if (arg == "--ready-file" && (v = value())) {
      options->readyFile = v;
    } else if (arg == "--focus" && (v = value())) {
      options->focusField = std::strcmp(v, "field") == 0;
    } else if (arg == "--late-caret-keys" && (v = value())) {
      options->lateCaretKeysMs = std::atoi(v);
    } else if (arg == "--second-window" && (v = value())) {
      options->secondWindowClass = v;
    } else if (arg == "--second-ready-file" && (v = value())) {
      options->secondReadyFile = v;
    } else if (arg == "--late-corrections" && (v = value())) {
      options->lateCorrectionsMs = std::atoi(v);
    } else {
      std::fprintf(stderr, "fixture-editor-gtk: unknown or incomplete option %s\n", arg.c_str());
      return false;
    }
  }
  return true;
}

// The start of the word that ends just before `end` (letters and digits only).
int wordStart(const std::u32string& text, int end) {
  int start = end;
  while (start > 0 && g_unichar_isalnum(static_cast<gunichar>(text[start - 1]))) --start;
  return start;
}

std::u32string toCodePoints(const char* utf8) {
  std::u32string out;
  for (const char* p = utf8; *p; p = g_utf8_next_char(p)) out.push_back(g_utf8_get_char(p));
  return out;
}

std::string toUtf8(const std::u32string& text, int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) {
    char buf[8];
    int n = g_unichar_to_utf8(static_cast<gunichar>(text[i]), buf);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

gboolean correctArea(gpointer data) {
  auto* pending = static_cast<PendingCorrection*>(data);
  Editor* editor = pending->editor;
  GtkTextIter begin, end;
  gtk_text_buffer_get_bounds(editor->buffer, &begin, &end);
  gchar* all = gtk_text_buffer_get_text(editor->buffer, &begin, &end, TRUE);
  std::u32string text = toCodePoints(all);
  g_free(all);
  int trigger = pending->triggerOffset;
  if (trigger >= 0 && trigger < static_cast<int>(text.size()) && fixture::endsWord(text[trigger])) {
    int start = wordStart(text, trigger);
    std::string_view fix = fixture::correctionFor(toUtf8(text, start, trigger));
    if (!fix.empty()) {
      editor->correcting = true;
      GtkTextIter from, to;
      gtk_text_buffer_get_iter_at_offset(editor->buffer, &from, start);
      gtk_text_buffer_get_iter_at_offset(editor->buffer, &to, trigger);
      gtk_text_buffer_delete(editor->buffer, &from, &to);
      gtk_text_buffer_insert(editor->buffer, &from, fix.data(), static_cast<int>(fix.size()));
      editor->correcting = false;
    }
  }
  return G_SOURCE_REMOVE;
}

gboolean correctField(gpointer data) {
  auto* pending = static_cast<PendingCorrection*>(data);
  Editor* editor = pending->editor;
  GtkEditable* editable = GTK_EDITABLE(editor->field);
  std::u32string text = toCodePoints(gtk_entry_get_text(GTK_ENTRY(editor->field)));
  int trigger = pending->triggerOffset;
  if (trigger >= 0 && trigger < static_cast<int>(text.size()) && fixture::endsWord(text[trigger])) {
    int start = wordStart(text, trigger);
    std::string_view fix = fixture::correctionFor(toUtf8(text, start, trigger));
    if (!fix.empty()) {
      editor->correcting = true;
      int caret = gtk_editable_get_position(editable);
      gtk_editable_delete_text(editable, start, trigger);
      int at = start;
      gtk_editable_insert_text(editable, fix.data(), static_cast<int>(fix.size()), &at);
      int shift = static_cast<int>(g_utf8_strlen(fix.data(), static_cast<gssize>(fix.size()))) -
                  (trigger - start);
      if (caret > trigger) gtk_editable_set_position(editable, caret + shift);
      editor->correcting = false;
    }
  }
  return G_SOURCE_REMOVE;
}

// One typed character that ends a word: correct the word before it once the insertion is over
// (a buffer must not change inside its own insert handler), ahead of the next input event.
bool isWordEnd(const gchar* text, gint length) {
  if (length < 0) length = static_cast<gint>(std::strlen(text));
  return g_utf8_strlen(text, length) == 1 && fixture::endsWord(g_utf8_get_char(text));
}

void scheduleCorrection(Editor* editor, int triggerOffset, GSourceFunc correct, int lateMs = 0) {
  auto* pending = new PendingCorrection{editor, triggerOffset};
  GDestroyNotify forget = [](gpointer p) { delete static_cast<PendingCorrection*>(p); };
  if (lateMs > 0) {
    g_timeout_add_full(G_PRIORITY_HIGH, static_cast<guint>(lateMs), correct, pending, forget);
  } else {
    g_idle_add_full(G_PRIORITY_HIGH, correct, pending, forget);
  }
}

void onAreaInsert(GtkTextBuffer*, GtkTextIter* location, gchar* text, gint length, gpointer data) {
  auto* editor = static_cast<Editor*>(data);
  if (editor->correcting || !isWordEnd(text, length)) return;
  // After the default handler the location sits just past the inserted character.
  scheduleCorrection(editor, gtk_text_iter_get_offset(location) - 1, correctArea,
                     editor->options.lateCorrectionsMs);
}

void onFieldInsert(GtkEditable*, gchar* text, gint length, gint* position, gpointer data) {
  auto* editor = static_cast<Editor*>(data);
  if (editor->correcting || !isWordEnd(text, length)) return;
  scheduleCorrection(editor, *position - 1, correctField);
}

void moveFieldIntoFrame(GtkEntry*, gpointer data) {
  auto* editor = static_cast<Editor*>(data);
  if (editor->fieldMoved) return;
  editor->fieldMoved = true;
  GtkWidget* frame = gtk_frame_new(nullptr);
  g_object_ref(editor->field);
  gtk_container_remove(GTK_CONTAINER(editor->box), editor->field);
  gtk_container_add(GTK_CONTAINER(frame), editor->field);
  g_object_unref(editor->field);
  gtk_box_pack_start(GTK_BOX(editor->box), frame, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(editor->box), frame, 0);
  gtk_widget_show_all(frame);
  gtk_widget_grab_focus(editor->field);
}

bool movesCaretOnly(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Left:
    case GDK_KEY_Right:
    case GDK_KEY_Up:
    case GDK_KEY_Down:
    case GDK_KEY_Home:
    case GDK_KEY_End:
    case GDK_KEY_Page_Up:
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Left:
    case GDK_KEY_KP_Right:
    case GDK_KEY_KP_Up:
    case GDK_KEY_KP_Down:
    case GDK_KEY_KP_Home:
    case GDK_KEY_KP_End:
      return true;
    default:
      return false;
  }
}

void scheduleHeldKeys(Editor* editor);

gboolean deliverHeldKeys(gpointer data) {
  auto* editor = static_cast<Editor*>(data);
  editor->heldKeysTimer = 0;
  gint64 now = g_get_monotonic_time();
  while (!editor->heldKeys.empty() && editor->heldKeys.front().due <= now) {
    GdkEvent* event = editor->heldKeys.front().event;
    editor->heldKeys.pop_front();
    editor->deliveringHeldKey = true;
    gtk_main_do_event(event);
    editor->deliveringHeldKey = false;
    gdk_event_free(event);
  }
  scheduleHeldKeys(editor);
  return G_SOURCE_REMOVE;
}

void scheduleHeldKeys(Editor* editor) {
  if (editor->heldKeys.empty() || editor->heldKeysTimer) return;
  gint64 wait = editor->heldKeys.front().due - g_get_monotonic_time();
  guint ms = wait > 0 ? static_cast<guint>((wait + 999) / 1000) : 0;
  editor->heldKeysTimer = g_timeout_add(ms, deliverHeldKeys, editor);
}

// Holds back caret keys, and every key behind a held one; a held key comes back through here
// when it is delivered, and then goes on to the focused widget.
gboolean onWindowKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* editor = static_cast<Editor*>(data);
  if (editor->deliveringHeldKey) return FALSE;
  bool late = event->type == GDK_KEY_PRESS && movesCaretOnly(event->keyval);
  if (!late && editor->heldKeys.empty()) return FALSE;
  gint64 due = g_get_monotonic_time();
  if (late) due += gint64{editor->options.lateCaretKeysMs} * 1000;
  if (!editor->heldKeys.empty()) due = std::max(due, editor->heldKeys.back().due);
  editor->heldKeys.push_back({gdk_event_copy(reinterpret_cast<GdkEvent*>(event)), due});
  scheduleHeldKeys(editor);
  return TRUE;
}

void announceReady(Editor* editor) {
  if (editor->announced) return;
  editor->announced = true;
  if (!editor->options.readyFile.empty()) {
    std::string temp = editor->options.readyFile + ".part";
    {
      std::ofstream out(temp);
      out << "ready\n";
    }
    std::rename(temp.c_str(), editor->options.readyFile.c_str());
  }
  std::printf("ready\n");
  std::fflush(stdout);
}

gboolean onMapped(GtkWidget*, GdkEvent*, gpointer data) {
  // Announce from an idle callback so that the first frame has been drawn.
  g_idle_add(
      [](gpointer p) -> gboolean {
        announceReady(static_cast<Editor*>(p));
        return G_SOURCE_REMOVE;
      },
      data);
  return FALSE;
}

void nameAccessible(GtkWidget* widget, const char* name) {
  atk_object_set_name(gtk_widget_get_accessible(widget), name);
}

// Builds one editor window (not yet shown); a window class, when given, replaces the program's.
bool buildWindow(Editor& editor, const char* title, const std::string& windowClass) {
  editor.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(editor.window), title);
  if (!windowClass.empty()) {
    // GTK 3 offers no other way to give one window a class of its own.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(GTK_WINDOW(editor.window), windowClass.c_str(), windowClass.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  gtk_window_set_default_size(GTK_WINDOW(editor.window), editor.options.width,
                              editor.options.height);
  gtk_window_move(GTK_WINDOW(editor.window), editor.options.x, editor.options.y);
  g_signal_connect(editor.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(editor.window, "map-event", G_CALLBACK(onMapped), &editor);
  if (editor.options.lateCaretKeysMs > 0) {
    g_signal_connect(editor.window, "key-press-event", G_CALLBACK(onWindowKey), &editor);
    g_signal_connect(editor.window, "key-release-event", G_CALLBACK(onWindowKey), &editor);
  }

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  editor.box = box;
  gtk_container_add(GTK_CONTAINER(editor.window), box);

  editor.field = gtk_entry_new();
  nameAccessible(editor.field, "Editor field");
  g_signal_connect_after(editor.field, "insert-text", G_CALLBACK(onFieldInsert), &editor);
  g_signal_connect(editor.field, "activate", G_CALLBACK(moveFieldIntoFrame), &editor);
  gtk_box_pack_start(GTK_BOX(box), editor.field, FALSE, FALSE, 0);

  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_box_pack_start(GTK_BOX(box), scroller, TRUE, TRUE, 0);
  editor.area = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(editor.area), GTK_WRAP_WORD_CHAR);
  nameAccessible(editor.area, "Editor text");
  gtk_container_add(GTK_CONTAINER(scroller), editor.area);
  editor.buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(editor.area));

  if (!editor.options.textFile.empty()) {
    std::ifstream in(editor.options.textFile, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "fixture-editor-gtk: cannot read %s\n", editor.options.textFile.c_str());
      return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    gtk_text_buffer_set_text(editor.buffer, text.data(), static_cast<gint>(text.size()));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(editor.buffer, &end);
    gtk_text_buffer_place_cursor(editor.buffer, &end);
  }
  g_signal_connect_after(editor.buffer, "insert-text", G_CALLBACK(onAreaInsert), &editor);
  return true;
}

void showWindow(Editor& editor) {
  gtk_widget_show_all(editor.window);
  gtk_widget_grab_focus(editor.options.focusField ? editor.field : editor.area);
}

}  // namespace

int main(int argc, char** argv) {
  g_set_prgname("fixture-editor-gtk");
  gtk_init(&argc, &argv);

  static Editor editor;
  if (!parseOptions(argc, argv, &editor.options)) return 2;
  if (!buildWindow(editor, "Fixture Editor (GTK)", {})) return 2;
  showWindow(editor);

  static Editor second;
  if (!editor.options.secondWindowClass.empty()) {
    second.options = editor.options;
    second.options.x += editor.options.width + 20;
    second.options.readyFile = editor.options.secondReadyFile;
    const std::string title = "Fixture Editor (GTK): " + editor.options.secondWindowClass;
    if (!buildWindow(second, title.c_str(), editor.options.secondWindowClass)) return 2;
    g_unix_signal_add(
        SIGUSR1,
        [](gpointer) -> gboolean {
          showWindow(second);
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
  gtk_main();
  return 0;
}
