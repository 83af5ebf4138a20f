// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated desktop: builds the focused element or the clicked element that each step
// describes, delivers the event through the global monitors, and reads back the detector state.
#include "simulation.h"

#include <QComboBox>
#include <QDir>
#include <memory>
#include <optional>

#include "QuillbellDetectorInspection.h"
#include "accessibility/memory/memory_desktop.h"
#include "appkit/application.h"
#include "appkit/event.h"
#include "appkit/recording_sound_output.h"
#include "appkit/screen.h"
#include "desktop/desktop_services.h"
#include "foundation/search_paths.h"
#include "foundation/user_defaults.h"
#include "foundation/ustring.h"

using nlohmann::json;

namespace {

// Plays a scenario against an in-memory desktop. Every valid step builds what the user would be
// typing or clicking in, or picks a spot with nothing on it, sends one event, and turns the
// detector's state into one output line. The delegate and its detector live through the whole run,
// so a step's result depends on the steps before it. The sound observer, the event monitors and
// the application object are process-wide, so they are reset after the last step, also when a step
// is malformed.
constexpr CGRect kScreen{{0, 0}, {1440, 900}};
// Where clicked elements lie, in top-left-origin coordinates, and a point outside all of them.
constexpr CGRect kClickTarget{{100, 100}, {200, 100}};
constexpr CGPoint kEmptySpot{1300, 50};

// The vertical axis is flipped within the 900 rows of the screen. The minus one maps row 0 to 899
// and row 899 to 0, so the result stays on the screen.
CGPoint cocoaFromCarbon(CGPoint p) { return {p.x, kScreen.size.height - 1 - p.y}; }

// A JSON value stored in the defaults as the matching property-list value.
CFTypeRef toValue(const json& j) {
  // Arrays and objects recurse. A JSON null ends in the default case as a null reference, which
  // the two container cases leave out: ["a", null, "b"] becomes an array of two items.
  switch (j.type()) {
    case json::value_t::string:
      return cf::stringFromUtf8(j.get<std::string>());
    case json::value_t::boolean:
      return cf::boolean(j.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return cf::integer(j.get<std::int64_t>());
    case json::value_t::number_float:
      return cf::number(j.get<double>());
    case json::value_t::array: {
      std::vector<CFTypeRef> items;
      for (const auto& item : j) {
        if (CFTypeRef v = toValue(item)) items.push_back(std::move(v));
      }
      return cf::array(std::move(items));
    }
    case json::value_t::object: {
      CFDictionary::Entries entries;
      for (const auto& [key, item] : j.items()) {
        if (CFTypeRef v = toValue(item)) entries[ustr::fromUtf8(key)] = std::move(v);
      }
      return cf::dictionary(std::move(entries));
    }
    default:
      return nullptr;
  }
}

// An optional text field: missing or null gives none.
bool optionalText(const json& step, const char* field, std::optional<std::u16string>* out,
                  std::string* error) {
  // A missing field leaves out untouched, so the caller's empty optional stays empty and the call
  // still succeeds. Only a value of the wrong type, such as 5, is an error.
  auto it = step.find(field);
  if (it == step.end() || it->is_null()) return true;
  if (!it->is_string()) {
    *error = std::string("\"") + field + "\" must be a string or null";
    return false;
  }
  *out = ustr::fromUtf8(it->get<std::string>());
  return true;
}

bool optionalRange(const json& step, std::optional<CFRange>* out, std::string* error) {
  auto it = step.find("range");
  if (it == step.end() || it->is_null()) return true;
  // [9, 0] is accepted and [9.0, 0] is refused, since a float is not converted. The sign is not
  // checked here, so negative numbers are passed on.
  if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number_integer() ||
      !(*it)[1].is_number_integer()) {
    *error = "\"range\" must be [LOCATION, LENGTH] with two integers, or null";
    return false;
  }
  *out = CFRange{(*it)[0].get<std::int64_t>(), (*it)[1].get<std::int64_t>()};
  return true;
}

void fillPopup(QComboBox* popup, const std::optional<std::u16string>& wanted) {
  QDir folder(QString::fromStdString(platform_data::systemSoundsFolder()));
  for (const QString& file :
       folder.entryList({QStringLiteral("*.aiff")}, QDir::Files, QDir::Name)) {
    popup->addItem(file.chopped(5));
  }
  if (wanted) {
    QString title = QString::fromStdU16String(*wanted);
    if (popup->findText(title) < 0) popup->addItem(title);
    popup->setCurrentIndex(popup->findText(title));
  } else if (popup->count() == 0) {
    popup->addItem(QStringLiteral("Alert"));
  }
}

}  // namespace

bool runScenario(const json& scenario, std::vector<nlohmann::ordered_json>* lines,
                 std::string* error) {
  if (!scenario.is_object()) {
    *error = "the scenario must be a JSON object";
    return false;
  }
  auto steps = scenario.find("steps");
  if (steps == scenario.end() || !steps->is_array()) {
    *error = "the scenario needs \"steps\", an array";
    return false;
  }
  std::optional<std::u16string> soundTitle;
  if (!optionalText(scenario, "sound", &soundTitle, error)) return false;

  auto desktop = MemoryDesktop::create();
  auto output = std::make_shared<RecordingSoundOutput>();
  ScopedDesktopServices services({.accessibility = desktop,
                                  .screens = [] { return std::vector<CGRect>{kScreen}; },
                                  .sound = output});
  bool requested = false;
  std::optional<std::string> loadedPath;
  NSSound::setRequestObserver([&](const std::string& path, bool loaded) {
    requested = true;
    if (loaded) loadedPath = path;
  });

  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  if (auto ignored = scenario.find("ignored"); ignored != scenario.end()) {
    defaults.setValueForKey(toValue(*ignored), kQuillbellBlacklistedAppsKey);
  }

  QComboBox popup;
  fillPopup(&popup, soundTitle);
  auto delegate = std::make_shared<QuillbellAppDelegate>();
  delegate->setSoundPopup(&popup);
  global_events::reset();
  NSApp().setDelegate(delegate);
  delegate->applicationDidFinishLaunching(NSNotification{});

  bool ok = true;
  for (std::size_t i = 0; i < steps->size() && ok; ++i) {
    const json& step = (*steps)[i];
    requested = false;
    loadedPath.reset();
    if (!step.is_object()) {
      *error = "step " + std::to_string(i) + " is not an object";
      ok = false;
      break;
    }
    std::optional<std::u16string> app, role, text;
    std::optional<CFRange> range;
    if (auto key = step.find("key"); key != step.end()) {
      if (!key->is_string()) {
        *error = "step " + std::to_string(i) + ": \"key\" must be a string";
        ok = false;
        break;
      }
      if (!optionalText(step, "app", &app, error) || !optionalText(step, "role", &role, error) ||
          !optionalText(step, "text", &text, error) || !optionalRange(step, &range, error)) {
        *error = "step " + std::to_string(i) + ": " + *error;
        ok = false;
        break;
      }
      auto appId = desktop->addApplication(app, static_cast<pid_t>(1000 + i));
      auto window = desktop->addElement(appId, u"AXWindow");
      auto element = desktop->addElement(window, role);
      if (text) desktop->setAttribute(element, kAXValueAttribute, cf::string(*text));
      if (range) {
        desktop->setAttribute(element, kAXSelectedTextRangeAttribute,
                              AXValueCreate(kAXValueCFRangeType, &*range));
      }
      desktop->setFocusedElement(element);
      global_events::dispatch(NSEvent::keyDown(ustr::fromUtf8(key->get<std::string>())));
    } else if (auto click = step.find("click"); click != step.end()) {
      CGPoint where = kEmptySpot;
      if (click->is_object()) {
        if (!optionalText(*click, "app", &app, error) ||
            !optionalText(*click, "role", &role, error)) {
          *error = "step " + std::to_string(i) + ": " + *error;
          ok = false;
          break;
        }
        auto appId = desktop->addApplication(app, static_cast<pid_t>(1000 + i));
        auto window = desktop->addElement(appId, u"AXWindow");
        auto element = desktop->addElement(window, role);
        desktop->setAttribute(element, kAXPositionAttribute,
                              AXValueCreate(kAXValueCGPointType, &kClickTarget.origin));
        desktop->setAttribute(element, kAXSizeAttribute,
                              AXValueCreate(kAXValueCGSizeType, &kClickTarget.size));
        where = {kClickTarget.origin.x + kClickTarget.size.width / 2,
                 kClickTarget.origin.y + kClickTarget.size.height / 2};
      } else if (!click->is_null()) {
        *error = "step " + std::to_string(i) + ": \"click\" must be an object or null";
        ok = false;
        break;
      }
      global_events::dispatch(NSEvent::mouseDown(cocoaFromCarbon(where)));
    } else {
      *error = "step " + std::to_string(i) + " is neither a \"key\" nor a \"click\" step";
      ok = false;
      break;
    }

    auto state = QuillbellDetectorInspection::of(*delegate);
    nlohmann::ordered_json line;
    line["step"] = i;
    line["alert"] = requested;
    line["sound"] = loadedPath ? json(*loadedPath) : json(nullptr);
    line["text"] = state.previousTextValue ? json(ustr::toUtf8(state.previousTextValue->value()))
                                           : json(nullptr);
    line["range"] =
        json::array({state.previousSelectedRange.location, state.previousSelectedRange.length});
    if (auto note = step.find("note"); note != step.end() && note->is_string()) {
      line["note"] = *note;
    }
    lines->push_back(std::move(line));
  }

  output->finishAll();
  NSSound::setRequestObserver(nullptr);
  global_events::reset();
  NSApp().resetForTesting();
  return ok;
}
