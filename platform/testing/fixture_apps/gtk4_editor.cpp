// SPDX-License-Identifier: GPL-3.0-or-later
// A GTK 4 editor window for tests on a real desktop: a multi-line text area with a known accessible
// name and the same automatic correction as the other fixture editors. GTK 4 forwards no key to
// the accessibility registry; what it announces of the text area is all a listener can learn.
//
//   fixture-editor-gtk4 [--ready-file PATH]
//
// Once the window is on screen it prints "ready" on standard output and, when asked, writes
// "ready" to the ready file (written whole under another name, then renamed).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "autocorrect.h"

namespace {

struct Editor {
  GtkWidget* window = nullptr;
  GtkTextBuffer* buffer = nullptr;
  std::string readyFile;
  bool correcting = false;
  bool announced = false;
};

struct PendingCorrection {
  Editor* editor;
  int triggerOffset;
};

// The slip that ends just before the word end at `trigger`, replaced by its correction.
gboolean correct(gpointer data) {
  auto* pending = static_cast<PendingCorrection*>(data);
  Editor* editor = pending->editor;
  GtkTextIter triggerAt;
  gtk_text_buffer_get_iter_at_offset(editor->buffer, &triggerAt, pending->triggerOffset);
  if (!fixture::endsWord(gtk_text_iter_get_char(&triggerAt))) return G_SOURCE_REMOVE;
  GtkTextIter start = triggerAt;
  while (!gtk_text_iter_is_start(&start)) {
    GtkTextIter before = start;
    gtk_text_iter_backward_char(&before);
    if (!g_unichar_isalnum(gtk_text_iter_get_char(&before))) break;
    start = before;
  }
  gchar* word = gtk_text_buffer_get_text(editor->buffer, &start, &triggerAt, FALSE);
  std::string_view fix = fixture::correctionFor(word);
  g_free(word);
  if (!fix.empty()) {
    editor->correcting = true;
    gtk_text_buffer_delete(editor->buffer, &start, &triggerAt);
    gtk_text_buffer_insert(editor->buffer, &start, fix.data(), static_cast<int>(fix.size()));
    editor->correcting = false;
  }
  return G_SOURCE_REMOVE;
}

void onInsert(GtkTextBuffer*, GtkTextIter* location, gchar* text, gint length, gpointer data) {
  auto* editor = static_cast<Editor*>(data);
  if (length < 0) length = static_cast<gint>(std::strlen(text));
  if (editor->correcting || g_utf8_strlen(text, length) != 1 ||
      !fixture::endsWord(g_utf8_get_char(text))) {
    return;
  }
  // A buffer must not change inside its own insert handler: correct just after, before the next
  // input event.
  auto* pending = new PendingCorrection{editor, gtk_text_iter_get_offset(location) - 1};
  g_idle_add_full(G_PRIORITY_HIGH, correct, pending,
                  [](gpointer p) { delete static_cast<PendingCorrection*>(p); });
}

void announceReady(Editor* editor) {
  if (editor->announced) return;
  editor->announced = true;
  if (!editor->readyFile.empty()) {
    std::string temp = editor->readyFile + ".part";
    std::ofstream(temp) << "ready\n";
    std::rename(temp.c_str(), editor->readyFile.c_str());
  }
  std::printf("ready\n");
  std::fflush(stdout);
}

void onActivate(GtkApplication* application, gpointer data) {
  auto* editor = static_cast<Editor*>(data);
  editor->window = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(editor->window), "Fixture Editor (GTK 4)");
  gtk_window_set_default_size(GTK_WINDOW(editor->window), 560, 420);
  GtkWidget* scroller = gtk_scrolled_window_new();
  GtkWidget* area = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(area), GTK_WRAP_WORD_CHAR);
  gtk_accessible_update_property(GTK_ACCESSIBLE(area), GTK_ACCESSIBLE_PROPERTY_LABEL, "Editor text",
                                 -1);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), area);
  gtk_window_set_child(GTK_WINDOW(editor->window), scroller);
  editor->buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(area));
  g_signal_connect_after(editor->buffer, "insert-text", G_CALLBACK(onInsert), editor);
  g_signal_connect_swapped(editor->window, "map", G_CALLBACK(+[](Editor* e) {
                             g_idle_add(
                                 [](gpointer p) -> gboolean {
                                   announceReady(static_cast<Editor*>(p));
                                   return G_SOURCE_REMOVE;
                                 },
                                 e);
                           }),
                           editor);
  gtk_window_present(GTK_WINDOW(editor->window));
  gtk_widget_grab_focus(area);
}

}  // namespace

int main(int argc, char** argv) {
  static Editor editor;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--ready-file") == 0) editor.readyFile = argv[++i];
  }
  // Not unique: each test starts its own, and the options are ours, not GApplication's.
  GtkApplication* application =
      gtk_application_new("org.deskcraft.FixtureEditorGtk4", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(onActivate), &editor);
  char* programOnly[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(application), 1, programOnly);
  g_object_unref(application);
  return status;
}
