// SPDX-License-Identifier: GPL-3.0-or-later
// What a script sees of a widget that an outlet or an action's sender points to: a few
// operations named as the platform's controls name them, and nothing else of the widget. The
// wrapper is a child of its widget, so it goes when the widget goes; calls on a wrapper whose
// widget is gone do nothing and answer empty values.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>

class QJSEngine;

class ScriptWidget final : public QObject {
  Q_OBJECT

 public:
  // The one wrapper of the widget, made on first use; null for a null widget.
  static QJSValue wrap(QJSEngine& engine, QObject* widget);
  QObject* widget() const { return widget_; }

  // The object name that the interface file gave the widget.
  Q_INVOKABLE QString name() const;
  // Text of a field, label, button, text view or popup's selected item; a slider's or spin box's
  // value as text.
  Q_INVOKABLE QString stringValue() const;
  Q_INVOKABLE void setStringValue(const QString& text);
  Q_INVOKABLE int intValue() const;
  Q_INVOKABLE void setIntValue(int value);
  // A check box or radio button: 1 when checked, else 0.
  Q_INVOKABLE int state() const;
  Q_INVOKABLE void setState(int state);
  Q_INVOKABLE bool isEnabled() const;
  Q_INVOKABLE void setEnabled(bool enabled);
  Q_INVOKABLE bool isHidden() const;
  Q_INVOKABLE void setHidden(bool hidden);
  // A window's title.
  Q_INVOKABLE QString title() const;
  Q_INVOKABLE void setTitle(const QString& title);
  // Buttons: as if the user clicked.
  Q_INVOKABLE void performClick();
  // Windows: shows the widget's window in front; closes it.
  Q_INVOKABLE void makeKeyAndOrderFront();
  Q_INVOKABLE void close();
  // Tables with a data source.
  Q_INVOKABLE void reloadData();
  Q_INVOKABLE double numberOfRows() const;
  Q_INVOKABLE double selectedRow() const;
  Q_INVOKABLE void selectRow(double row);

 private:
  explicit ScriptWidget(QObject* widget);
  QPointer<QObject> widget_;
};
