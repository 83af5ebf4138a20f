// SPDX-License-Identifier: GPL-3.0-or-later
// The notes, kept in the user defaults under "notes" as an array of {text, added} objects, so
// that they survive a relaunch. The store is the notes table's data source.
defineClass("NotesStore", "NSObject", {
  methods: {
    init() {
      var stored = NSUserDefaults.standardUserDefaults().objectForKey("notes");
      this.notes = Array.isArray(stored) ? stored.filter(function (note) {
        return note && typeof note.text === "string";
      }) : [];
      this.newestFirst = NSUserDefaults.standardUserDefaults().objectForKey("newestFirst") === true;
    },
    save() {
      NSUserDefaults.standardUserDefaults().setObjectForKey(this.notes, "notes");
    },
    add(text) {
      this.notes.push({ text: text, added: new Date().toISOString().slice(0, 16).replace("T", " ") });
      this.save();
    },
    // The note shown in a row, given the sort order.
    indexOfRow(row) {
      return this.newestFirst ? this.notes.length - 1 - row : row;
    },
    removeRow(row) {
      if (row < 0 || row >= this.notes.length) return false;
      this.notes.splice(this.indexOfRow(row), 1);
      this.save();
      return true;
    },
    setNewestFirst(flag) {
      this.newestFirst = flag;
      NSUserDefaults.standardUserDefaults().setObjectForKey(flag, "newestFirst");
    },
    numberOfRowsInTableView(table) {
      return this.notes.length;
    },
    tableViewObjectValueForTableColumnRow(table, column, row) {
      var note = this.notes[this.indexOfRow(row)];
      return note ? note[column] : null;
    }
  }
});
