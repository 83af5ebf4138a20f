// SPDX-License-Identifier: GPL-3.0-or-later
// The window's controller and the application's delegate: adds and removes notes, keeps the sort
// order, and asks the update framework whether a newer version exists.
defineClass("NotesController", "NSObject", {
  outlets: {
    window: "QWidget",
    noteField: "QLineEdit",
    notesTable: "QTableView",
    newestFirstBox: "QCheckBox",
    statusLabel: "QLabel",
    countLabel: "QLabel",
    store: "NotesStore"
  },
  actions: {
    addNote(sender) {
      var text = this.noteField.stringValue().trim();
      if (text === "") {
        this.showStatus("Type a note first.");
        return;
      }
      this.store.add(text);
      this.noteField.setStringValue("");
      this.notesTable.reloadData();
      this.showCount();
      this.showStatus("Added \u201c" + text + "\u201d.");
    },
    removeNote(sender) {
      if (!this.store.removeRow(this.notesTable.selectedRow())) {
        this.showStatus("Select a note to remove.");
        return;
      }
      this.notesTable.reloadData();
      this.showCount();
      this.showStatus("Removed.");
    },
    toggleOrder(sender) {
      this.store.setNewestFirst(sender.state() === 1);
      this.notesTable.reloadData();
    },
    checkForUpdates(sender) {
      var self = this;
      // A bundle whose update framework could not be loaded runs without it (the log says why).
      if (typeof UpdateChecker === "undefined") {
        this.reportUpdate({ error: "The update framework of this application could not be " +
                                   "loaded; the system log says why.",
                            updateAvailable: false });
        return;
      }
      this.showStatus("Checking for updates\u2026");
      new UpdateChecker().checkForUpdates(function (result) { self.reportUpdate(result); });
    }
  },
  methods: {
    applicationDidFinishLaunching(notification) {
      this.newestFirstBox.setState(this.store.newestFirst ? 1 : 0);
      this.showCount();
    },
    applicationShouldHandleReopenHasVisibleWindows(flag) {
      this.window.makeKeyAndOrderFront();
      return false;
    },
    reportUpdate(result) {
      this.lastUpdateResult = result;
      var alert;
      if (result.error !== null) {
        alert = { style: "warning", messageText: "Could not check for updates",
                  informativeText: result.error };
      } else if (result.updateAvailable) {
        var newest = result.newerVersions[0];
        alert = { style: "informational",
                  messageText: "Version " + newest.version + " is available (you have " +
                               result.currentVersion + ")",
                  informativeText: newest.releaseNotes };
      } else {
        alert = { style: "informational", messageText: "Scriptshell Notes is up to date",
                  informativeText: "Version " + result.currentVersion + " is the newest." };
      }
      this.showStatus(alert.messageText + ".");
      NSAlert.runModal({ style: alert.style, messageText: alert.messageText,
                         informativeText: alert.informativeText, buttons: ["OK"] });
    },
    // The number of notes, beside the status line and always up to date.
    showCount() {
      var count = this.store.notes.length;
      this.countLabel.setStringValue(count === 1 ? "1 note" : count + " notes");
    },
    // Shows a line in the status bar for a few seconds.
    showStatus(text) {
      var label = this.statusLabel;
      label.setStringValue(text);
      if (this.statusTimer) clearTimeout(this.statusTimer);
      this.statusTimer = setTimeout(function () { label.setStringValue(""); }, 6000);
    }
  }
});
