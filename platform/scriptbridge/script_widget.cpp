// SPDX-License-Identifier: GPL-3.0-or-later
// Widget wrappers for scripts.
#include "scriptbridge/script_widget.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QJSEngine>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTextEdit>

#include "appkit/table_view.h"
#include "appkit/window.h"

ScriptWidget::ScriptWidget(QObject* widget) : QObject(widget), widget_(widget) {}

QJSValue ScriptWidget::wrap(QJSEngine& engine, QObject* widget) {
  if (!widget) return QJSValue(QJSValue::NullValue);
  auto* wrapper = widget->findChild<ScriptWidget*>(QString(), Qt::FindDirectChildrenOnly);
  if (!wrapper) wrapper = new ScriptWidget(widget);
  // The wrapper has a parent, so the engine never deletes it; the engine keeps one script object
  // per wrapper, so the same widget is the same script object every time.
  return engine.newQObject(wrapper);
}

QString ScriptWidget::name() const { return widget_ ? widget_->objectName() : QString(); }

QString ScriptWidget::stringValue() const {
  QObject* w = widget_;
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->toPlainText();
  if (auto* rich = qobject_cast<QTextEdit*>(w)) return rich->toPlainText();
  if (auto* popup = qobject_cast<QComboBox*>(w)) return popup->currentText();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) return spin->text();
  if (auto* slider = qobject_cast<QAbstractSlider*>(w)) return QString::number(slider->value());
  return {};
}

void ScriptWidget::setStringValue(const QString& text) {
  QObject* w = widget_;
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    // What scripts show is often the user's or a feed's text: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    plain->setPlainText(text);
  } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
    rich->setPlainText(text);
  } else if (auto* popup = qobject_cast<QComboBox*>(w)) {
    popup->setCurrentText(text);
  } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
    spin->setValue(text.toInt());
  } else if (auto* slider = qobject_cast<QAbstractSlider*>(w)) {
    slider->setValue(text.toInt());
  }
}

int ScriptWidget::intValue() const {
  if (auto* spin = qobject_cast<QSpinBox*>(widget_)) return spin->value();
  if (auto* slider = qobject_cast<QAbstractSlider*>(widget_)) return slider->value();
  if (auto* popup = qobject_cast<QComboBox*>(widget_)) return popup->currentIndex();
  return stringValue().trimmed().toInt();
}

void ScriptWidget::setIntValue(int value) {
  if (auto* popup = qobject_cast<QComboBox*>(widget_)) {
    popup->setCurrentIndex(value);
  } else {
    setStringValue(QString::number(value));
  }
}

int ScriptWidget::state() const {
  auto* button = qobject_cast<QAbstractButton*>(widget_);
  return button && button->isChecked() ? 1 : 0;
}

void ScriptWidget::setState(int state) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget_)) button->setChecked(state != 0);
}

bool ScriptWidget::isEnabled() const {
  auto* w = qobject_cast<QWidget*>(widget_);
  return w && w->isEnabled();
}

void ScriptWidget::setEnabled(bool enabled) {
  if (auto* w = qobject_cast<QWidget*>(widget_)) w->setEnabled(enabled);
}

bool ScriptWidget::isHidden() const {
  auto* w = qobject_cast<QWidget*>(widget_);
  return !w || w->isHidden();
}

void ScriptWidget::setHidden(bool hidden) {
  if (auto* w = qobject_cast<QWidget*>(widget_)) w->setHidden(hidden);
}

QString ScriptWidget::title() const {
  auto* w = qobject_cast<QWidget*>(widget_);
  return w ? w->window()->windowTitle() : QString();
}

void ScriptWidget::setTitle(const QString& title) {
  if (auto* w = qobject_cast<QWidget*>(widget_)) w->window()->setWindowTitle(title);
}

void ScriptWidget::performClick() {
  if (auto* button = qobject_cast<QAbstractButton*>(widget_)) button->click();
}

void ScriptWidget::makeKeyAndOrderFront() {
  if (auto* w = qobject_cast<QWidget*>(widget_)) NSWindowMakeKeyAndOrderFront(w->window());
}

void ScriptWidget::close() {
  if (auto* w = qobject_cast<QWidget*>(widget_)) w->window()->close();
}

void ScriptWidget::reloadData() {
  if (auto* table = qobject_cast<QTableView*>(widget_)) NSTableView::reloadData(table);
}

double ScriptWidget::numberOfRows() const {
  auto* table = qobject_cast<QTableView*>(widget_);
  return table ? static_cast<double>(NSTableView::numberOfRows(table)) : 0;
}

double ScriptWidget::selectedRow() const {
  auto* table = qobject_cast<QTableView*>(widget_);
  return table ? static_cast<double>(NSTableView::selectedRow(table)) : -1;
}

void ScriptWidget::selectRow(double row) {
  if (auto* table = qobject_cast<QTableView*>(widget_)) {
    NSTableView::selectRow(table, static_cast<std::int64_t>(row));
  }
}
