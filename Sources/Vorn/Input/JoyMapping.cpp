/*
 * Translates raw joystick events into gamepad buttons and axes. Text lines are parsed into a
 * database of bindings; when a joystick connects, the bindings that fit it are copied into the
 * slot of its index. Each raw button, hat or axis event is then looked up in that slot, written to
 * the joystick's mapped state and raised to the handler. All of this shares one MappingState
 * object and takes no lock. Init() comes first: without an input manager no joystick can be
 * matched, so no slot becomes valid and raw events are dropped.
 */
#include "Vorn/Input/JoyMapping.h"

#include "Shared/Base/Format.h"
#include "Shared/Base/Log.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringUtils.h"
#include "Shared/IO/FileStream.h"
#include "Vorn/Base/HashMap.h"
#include "Vorn/Input/IInputEventHandler.h"
#include "Vorn/Input/IInputManager.h"
#include "Vorn/Input/InputEvents.h"
#include "Vorn/Input/JoyMappingTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace Haxel::Containers;

namespace Vorn
{
	namespace
	{
		using ButtonName = JoyMapping::ButtonName;
		using AxisName = JoyMapping::AxisName;
		using MappedJoystick = JoyMapping::MappedJoystick;

		// Keys of the mapping text, indexed by ButtonName and AxisName.
		constexpr StringView ButtonKeys[JoyMapping::ButtonNameCount] = {
			"a", "b", "x", "y", "back", "guide", "start", "leftstick", "rightstick", "leftshoulder", "rightshoulder",
			"dpup", "dpdown", "dpleft", "dpright", "misc1", "paddle1", "paddle2", "paddle3", "paddle4", "touchpad",
		};
		constexpr StringView AxisKeys[JoyMapping::AxisNameCount] = {
			"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger",
		};

		/** A raw value above this presses the button bound to that half of an axis. */
		constexpr float AxisButtonThreshold = 0.4f;

		struct MappingState
		{
			/** The database, in insertion order; entries are replaced but never removed. */
			SmallVector<MappedJoystick, 0> mappings;
			/** Index of the first database entry with each GUID, so that long files add in linear time. */
			HashMap<JoystickGuid, std::uint32_t> firstByGuid;
			// Each slot holds a copy of its bindings, so adding or replacing database entries
			// changes nothing for a connected joystick until OnJoyConnected() runs for it again.
			JoyMapping::ActiveMapping activeMappings[JoyMapping::MaxMappedJoysticks];
			// The last mapped values of each slot. They tell which buttons and axes must be
			// released when a joystick goes away, and which half-axis buttons have changed.
			JoyMapping::MappedJoystickState mappedStates[JoyMapping::MaxMappedJoysticks];
			const IInputManager* inputManager = nullptr;
			// While this is null, translatedBindings() returns null, so raw events neither raise
			// anything nor update the mapped states.
			IInputEventHandler* handler = nullptr;
			// Reused for every notification, as the handler is told to copy what it keeps.
			JoyMappedButtonEvent buttonEvent;
			JoyMappedAxisEvent axisEvent;
		};

		MappingState& state() noexcept
		{
			// Built on the first call, so it does not depend on the order in which static objects
			// of other source files are constructed.
			static MappingState instance;
			return instance;
		}

		// A name must pass this test before it reaches setButton(), which uses it as an array
		// index without checking.
		bool isButtonName(ButtonName name) noexcept
		{
			return std::int32_t(name) >= 0 && std::int32_t(name) < JoyMapping::ButtonNameCount;
		}

		bool isAxisName(AxisName name) noexcept
		{
			return std::int32_t(name) >= 0 && std::int32_t(name) < JoyMapping::AxisNameCount;
		}

		// The position in the key table is the enumerator's value: "back" is found at index 4 and
		// gives ButtonName(4). The comparison is exact, so "Back" gives Unknown.
		ButtonName findButtonName(StringView key) noexcept
		{
			for (std::int32_t i = 0; i < JoyMapping::ButtonNameCount; i++) {
				if (ButtonKeys[i] == key) {
					return ButtonName(i);
				}
			}
			return ButtonName::Unknown;
		}

		AxisName findAxisName(StringView key) noexcept
		{
			for (std::int32_t i = 0; i < JoyMapping::AxisNameCount; i++) {
				if (AxisKeys[i] == key) {
					return AxisName(i);
				}
			}
			return AxisName::Unknown;
		}

		bool isDigit(char c) noexcept
		{
			return c >= '0' && c <= '9';
		}

		/** The decimal number `digits` spell (0 for none); false when anything else is among them. */
		bool parseDigits(StringView digits, std::int32_t& number) noexcept
		{
			number = 0;
			for (std::size_t i = 0; i < digits.size(); i++) {
				if (!isDigit(digits[i])) {
					return false;
				}
				// There is no overflow check; parseSource() limits the length, passing at most two
				// digits for a button and four for an axis. Keep that limit when adding a caller.
				number = number * 10 + (digits[i] - '0');
			}
			return true;
		}

		/** The value of a binding: a physical button, a direction of hat 0 or a physical axis with its input range. */
		struct Source
		{
			enum class Kind { None, Button, Hat, Axis };

			Kind kind = Kind::None;
			/** Button number, hat direction (0 up, 1 right, 2 down, 3 left) or axis number. */
			std::int32_t index = 0;
			// The raw values that correspond to the start and end of the output range. The minimum
			// may be the larger of the two, which makes the axis run backwards.
			float inputMin = -1.0f;
			float inputMax = 1.0f;
		};

		// Tells the forms apart by first character and length, and leaves the kind at None for
		// text it cannot read or a number out of range. With numbers below MaxButtons and MaxAxes,
		// "b12" is button 12, "h0.4" is hat direction 2 (down), "-a3" is axis 3 from 0 to -1 and
		// "a2~" is axis 2 from 1 to -1.
		Source parseSource(StringView value) noexcept
		{
			Source source;
			const std::size_t size = value.size();
			if (size == 0) {
				return source;
			}

			if (value[0] == 'b' && size <= 3) {
				// "b" and at most two digits; "b" alone is button 0.
				std::int32_t number;
				if (parseDigits(value.exceptPrefix(1), number) && number < JoyMapping::MaxButtons) {
					source.kind = Source::Kind::Button;
					source.index = number;
				}
				return source;
			}

			if (value[0] == 'h' && size == 4) {
				// "h<hat>.<mask>"; only hat 0 exists for the translation, so the hat number is not kept.
				if (!isDigit(value[1]) || value[2] != '.') {
					return source;
				}
				std::int32_t direction;
				// Only the four single directions can be bound. A diagonal mask such as 3 leaves
				// the kind at None.
				switch (value[3]) {
					case '1': direction = 0; break;
					case '2': direction = 1; break;
					case '4': direction = 2; break;
					case '8': direction = 3; break;
					default: return source;
				}
				source.kind = Source::Kind::Hat;
				source.index = direction;
				return source;
			}

			if (size >= 2 && size <= 5) {
				// ["+" | "-"] "a" digits ["~"]
				std::size_t i = 0;
				char sign = '\0';
				if (value[0] == '+' || value[0] == '-') {
					sign = value[0];
					i++;
				}
				if (value[i] != 'a') {
					return source;
				}
				i++;
				std::size_t end = size;
				const bool inverted = (value[size - 1] == '~');
				if (inverted) {
					end--;
				}
				std::int32_t number;
				// Unlike "b", an axis needs at least one digit: "+a" and "a~" both leave `i` equal
				// to `end` and are refused.
				if (i >= end || !parseDigits(value.slice(i, end), number) || number >= JoyMapping::MaxAxes) {
					return source;
				}
				// Without a sign the whole travel counts, -1 to 1. With "+" it is 0 to 1 and with
				// "-" it is 0 to -1, so both halves start at the rest position.
				float inputMin = (sign == '\0' ? -1.0f : 0.0f);
				float inputMax = (sign == '-' ? -1.0f : 1.0f);
				// The trailing "~" reverses the direction: "a2~" runs from 1 to -1 and "+a2~" from
				// 1 to 0.
				if (inverted) {
					std::swap(inputMin, inputMax);
				}
				source.kind = Source::Kind::Axis;
				source.index = number;
				source.inputMin = inputMin;
				source.inputMax = inputMax;
			}
			return source;
		}

		enum class ParseResult
		{
			Valid,
			// The GUID or the name is blank, or an element has no key.
			Invalid,
			/** The line is for another platform: dropped without a message. */
			OtherPlatform,
		};

		/**
			Calls `function(key, value)` with the trimmed halves of each element of `elements`; stops
			early when it returns false. A tail of blanks only (the carriage return of a CRLF line)
			counts as no element.
		*/
		template<class Function>
		void forEachElement(StringView elements, Function&& function)
		{
			while (!elements.trimmed().empty()) {
				// Without a further comma the remainder is empty and the loop ends after this
				// element, so a trailing comma does no harm. Two commas in a row do produce an
				// element with an empty key, which parseMapping() refuses.
				const auto pieces = elements.partition(',');
				elements = pieces[2];
				const auto halves = pieces[0].partition(':');
				if (!function(halves[0].trimmed(), halves[2].trimmed())) {
					return;
				}
			}
		}

		// Takes the name and GUID for the message from `mapping`, which is why parseMapping()
		// fills in both before it binds the first element.
		void logUnsupported(const char* message, StringView text, const MappedJoystick& mapping)
		{
			char guidText[33];
			mapping.guid.ToString(guidText);
			LOGW(message, text, static_cast<const char*>(mapping.name), static_cast<const char*>(guidText));
		}

		// Binds a physical control to a gamepad axis. `sign` belongs to the gamepad side
		// ("-leftx"), while the sign on the physical side is already part of the range in
		// `source`. A later element for the same physical control replaces the earlier one, except
		// where two halves are joined below.
		void applyAxisBinding(JoyMapping::Bindings& bindings, AxisName name, char sign, const Source& source, StringView key, StringView value,
			const MappedJoystick& mapping, bool log)
		{
			switch (source.kind) {
				case Source::Kind::Axis: {
					JoyMapping::MappedAxis& axis = bindings.axes[source.index];
					// A trigger has no negative side, so its output runs from 0 to 1 even without
					// a sign. "lefttrigger:a2" maps raw -1 to 0, raw 0 to 0.5 and raw 1 to 1.
					const bool isTrigger = (name == AxisName::LeftTrigger || name == AxisName::RightTrigger);
					if (isTrigger || sign != '\0') {
						if (axis.name == name && sign != '\0') {
							// The second half of a physical axis whose first half was bound already.
							axis.outputMin = -1.0f;
							axis.outputMax = 1.0f;
							axis.inputMin = -1.0f;
							axis.inputMax = 1.0f;
						} else {
							axis.name = name;
							axis.outputMin = 0.0f;
							// "-leftx:-a0" gives input 0 to -1 and output 0 to -1, so raw -0.5
							// comes out as -0.5. For a trigger the sign is ignored.
							axis.outputMax = (sign == '-' && !isTrigger ? -1.0f : 1.0f);
							axis.inputMin = source.inputMin;
							axis.inputMax = source.inputMax;
						}
					} else {
						axis.name = name;
						axis.outputMin = -1.0f;
						axis.outputMax = 1.0f;
						axis.inputMin = source.inputMin;
						axis.inputMax = source.inputMax;
					}
					break;
				}
				case Source::Kind::Hat:
					// A hat direction is either on or off, so the binding stores the axis value to
					// report while it is held. "-leftx:h0.8" stores -1 for direction 3 (left).
					bindings.hatAxes[source.index].name = name;
					bindings.hatAxes[source.index].value = (sign == '-' ? -1.0f : 1.0f);
					break;
				case Source::Kind::Button:
					bindings.buttonAxes[source.index].name = name;
					bindings.buttonAxes[source.index].value = (sign == '-' ? -1.0f : 1.0f);
					break;
				case Source::Kind::None:
					// An empty value, as in "leftx:", leaves the axis unbound without a message.
					if (log && !value.empty()) {
						logUnsupported("Unsupported assignment in mapping source \"{}\" in \"{}\" [{}]", key, mapping);
					}
					break;
			}
		}

		void applyButtonBinding(JoyMapping::Bindings& bindings, ButtonName name, const Source& source, StringView key, StringView value,
			const MappedJoystick& mapping, bool log)
		{
			switch (source.kind) {
				case Source::Kind::Button:
					bindings.buttons[source.index] = name;
					break;
				case Source::Kind::Hat:
					bindings.hatButtons[source.index] = name;
					break;
				case Source::Kind::Axis: {
					JoyMapping::MappedAxis& axis = bindings.axes[source.index];
					// The end of the input range selects the half that presses the button: "a2"
					// and "+a2" end at 1 and take the positive half, "-a2" and "a2~" end at -1 and
					// take the negative one. "+a2~" ends at 0, so it binds nothing. One physical
					// axis can therefore carry two buttons as well as a gamepad axis.
					if (source.inputMax > 0.0f) {
						axis.buttonPositive = name;
					} else if (source.inputMax < 0.0f) {
						axis.buttonNegative = name;
					} else if (log) {
						logUnsupported("Unsupported axis value \"{}\" for button mapping in \"{}\" [{}]", value, mapping);
					}
					break;
				}
				case Source::Kind::None:
					if (log && !value.empty()) {
						logUnsupported("Unsupported assignment in mapping source \"{}\" in \"{}\" [{}]", key, mapping);
					}
					break;
			}
		}

		// Reads "GUID,name,key:value,..." in two passes, first checking and then binding. Bindings
		// are added to those `mapping` already has, so pass a fresh object to get only what the
		// line says. An element that cannot be used is skipped, and the line still counts as
		// valid.
		ParseResult parseMapping(StringView line, MappedJoystick& mapping, bool log)
		{
			const auto guidSplit = line.partition(',');
			const StringView guidText = guidSplit[0].trimmed();
			if (guidText.empty()) {
				return ParseResult::Invalid;
			}
			const auto nameSplit = guidSplit[2].partition(',');
			const StringView name = nameSplit[0].trimmed();
			if (name.empty()) {
				return ParseResult::Invalid;
			}
			const StringView elements = nameSplit[2];

			// The whole line is checked before anything is bound, so that a line for another platform
			// leaves no warning behind and a refused line leaves the mapping untouched.
			ParseResult result = ParseResult::Valid;
			forEachElement(elements, [&result](StringView key, StringView value) {
				if (key.empty()) {
					result = ParseResult::Invalid;
					return false;
				}
				// A line without a platform element passes and is used as it is.
				if (key == "platform" && value != "Linux") {
					result = ParseResult::OtherPlatform;
					return false;
				}
				return true;
			});
			if (result != ParseResult::Valid) {
				return result;
			}

			mapping.guid = JoystickGuid::FromString(guidText);
			// A longer name is cut to NameSize - 1 bytes, which leaves room for the terminator.
			const std::size_t nameLength = std::min(name.size(), std::size_t(JoyMapping::NameSize - 1));
			std::memcpy(mapping.name, name.data(), nameLength);
			mapping.name[nameLength] = '\0';

			forEachElement(elements, [&mapping, log](StringView key, StringView value) {
				if (key == "platform" || key == "crc" || key == "hint") {
					return true;
				}
				char sign = '\0';
				StringView target = key;
				// Reading the first character relies on the first pass, which refused lines with
				// an empty key.
				if (key[0] == '+' || key[0] == '-') {
					sign = key[0];
					target = key.exceptPrefix(1);
				}
				const Source source = parseSource(value);
				const AxisName axis = findAxisName(target);
				if (axis != AxisName::Unknown) {
					applyAxisBinding(mapping.bindings, axis, sign, source, key, value, mapping, log);
					return true;
				}
				// A sign in front of a button key is dropped: "+a:b0" binds the same as "a:b0".
				const ButtonName button = findButtonName(target);
				if (button != ButtonName::Unknown) {
					applyButtonBinding(mapping.bindings, button, source, key, value, mapping, log);
					return true;
				}
				if (log) {
					logUnsupported("Unsupported mapping source \"{}\" in \"{}\" [{}]", key, mapping);
				}
				return true;
			});
			return ParseResult::Valid;
		}

		/** Appends a mapping, or with `replace` overwrites the first entry with the same GUID. */
		void storeMapping(const MappedJoystick& mapping, bool replace)
		{
			MappingState& s = state();
			auto found = s.firstByGuid.find(mapping.guid);
			if (found != s.firstByGuid.end()) {
				if (replace) {
					s.mappings[found->second] = mapping;
					return;
				}
			} else {
				// The index is stored rather than a pointer because push_back() may move the
				// entries. When a GUID is already known and `replace` is false, the new entry is
				// still appended, but the GUID lookup keeps finding the first one; the later one
				// can only be matched by its name.
				s.firstByGuid.tryEmplace(mapping.guid, std::uint32_t(s.mappings.size()));
			}
			s.mappings.push_back(mapping);
		}

		void raiseButton(std::int32_t joyId, ButtonName name, bool pressed)
		{
			MappingState& s = state();
			IInputEventHandler* handler = s.handler;
			if (handler == nullptr) {
				return;
			}
			s.buttonEvent.joyId = joyId;
			s.buttonEvent.buttonName = name;
			// The same member pointer serves for the test and the call, so the hook that is
			// checked is the one that runs.
			const auto hook = (pressed ? &IInputEventHandler::OnJoyMappedButtonPressed : &IInputEventHandler::OnJoyMappedButtonReleased);
			if (!IInputEventHandler::IsDefault(handler, hook)) {
				(handler->*hook)(s.buttonEvent);
			}
		}

		void raiseAxis(std::int32_t joyId, AxisName name, float value)
		{
			MappingState& s = state();
			IInputEventHandler* handler = s.handler;
			if (handler == nullptr || IInputEventHandler::IsDefault(handler, &IInputEventHandler::OnJoyMappedAxisMoved)) {
				return;
			}
			s.axisEvent.joyId = joyId;
			s.axisEvent.axisName = name;
			s.axisEvent.value = value;
			handler->OnJoyMappedAxisMoved(s.axisEvent);
		}

		// Expects a valid slot index and button name. The state is written before the handler is
		// called, so a handler that reads GetMappedState() sees the new value. The old value is
		// not compared; callers that want to report changes only must do that first.
		void setButton(std::int32_t joyId, ButtonName name, bool pressed)
		{
			state().mappedStates[joyId].pressedButtons[std::int32_t(name)] = pressed;
			raiseButton(joyId, name, pressed);
		}

		void setAxis(std::int32_t joyId, AxisName name, float value)
		{
			state().mappedStates[joyId].axesValues[std::int32_t(name)] = value;
			raiseAxis(joyId, name, value);
		}

		/** The bindings of a joystick whose events are translated now, or null. */
		const JoyMapping::Bindings* translatedBindings(std::int32_t joyId) noexcept
		{
			MappingState& s = state();
			if (s.handler == nullptr || joyId < 0 || joyId >= JoyMapping::MaxMappedJoysticks || !s.activeMappings[joyId].isValid) {
				return nullptr;
			}
			return &s.activeMappings[joyId].bindings;
		}

		/** A physical button went down or up: its gamepad button follows it, or else the axis it drives. */
		void translateButton(const JoyButtonEvent& event, bool pressed)
		{
			const JoyMapping::Bindings* bindings = translatedBindings(event.joyId);
			if (bindings == nullptr || event.buttonId < 0 || event.buttonId >= JoyMapping::MaxButtons) {
				return;
			}
			// A gamepad button bound to this physical button wins over an axis bound to it. With
			// only "-leftx:b3" bound, pressing button 3 reports -1 and releasing it reports 0.
			const ButtonName button = bindings->buttons[event.buttonId];
			if (isButtonName(button)) {
				setButton(event.joyId, button, pressed);
				return;
			}
			const JoyMapping::MappedButtonAxis& buttonAxis = bindings->buttonAxes[event.buttonId];
			if (isAxisName(buttonAxis.name)) {
				setAxis(event.joyId, buttonAxis.name, pressed ? buttonAxis.value : 0.0f);
			}
		}

		// Selects the bindings again for joysticks that are already present, as if each had just
		// connected. Their mapped states are left as they are.
		void mapConnectedJoysticks()
		{
			const IInputManager* inputManager = state().inputManager;
			if (inputManager == nullptr) {
				return;
			}
			for (std::int32_t i = 0; i < JoyMapping::MaxMappedJoysticks; i++) {
				if (inputManager->isJoyPresent(i)) {
					JoyConnectionEvent event;
					event.joyId = i;
					JoyMapping::OnJoyConnected(event);
				}
			}
		}

		// Recognises devices by name, ignoring case, that should not receive the general XInput
		// mapping. It is asked only after the GUID and name searches, so a device with its own
		// database entry is still mapped.
		bool isNotGamepad(StringView name)
		{
			const String lower = StringUtils::lowercase(name);
			const StringView text = lower;
			return text.contains("keyboard") || text.contains("mouse") || (text.contains("razer ") && text.contains("deathadder"))
				|| text == "synps/2 synaptics touchpad" || text == "vmware virtual usb mouse";
		}
	}

	void JoyMapping::Detach(const IInputManager* inputManager) noexcept
	{
		MappingState& s = state();
		// A manager that goes away after another has called Init() must not remove its successor,
		// hence the comparison.
		if (s.inputManager == inputManager) {
			s.inputManager = nullptr;
		}
	}

	// Starts over with an empty database and empty slots but keeps the handler. The order counts:
	// lines from the environment variable come after the built-in ones so that they can replace
	// them, and the connected joysticks are matched last, against the complete database.
	void JoyMapping::Init(const IInputManager* inputManager)
	{
		HX_DEBUG_ASSERT(inputManager != nullptr);

		MappingState& s = state();
		s.inputManager = inputManager;
		// Both are cleared together, since the second holds indexes into the first.
		s.mappings.clear();
		s.firstByGuid.clear();
		for (std::int32_t i = 0; i < MaxMappedJoysticks; i++) {
			s.activeMappings[i].isValid = false;
			// Resets the state silently; ClearMappedState() would raise a release for each held
			// button.
			s.mappedStates[i] = MappedJoystickState{};
		}

		for (const String& line : Implementation::GetBuiltInJoyMappings()) {
			MappedJoystick mapping;
			if (parseMapping(line, mapping, false) == ParseResult::Valid) {
				storeMapping(mapping, false);
			}
		}
		LOGI("Added {} internal gamepad mappings for current platform", s.mappings.size());

		const char* config = std::getenv("SDL_GAMECONTROLLERCONFIG");
		if (config != nullptr && config[0] != '\0') {
			AddMappingsFromStringInternal(config, "SDL_GAMECONTROLLERCONFIG variable");
		}

		const char* steam = std::getenv("SDL_GAMECONTROLLER_ALLOW_STEAM_VIRTUAL_GAMEPAD");
		if (steam != nullptr && StringView(steam) == "1") {
			LOGI("Steam Input detected");
		}

		mapConnectedJoysticks();
	}

	// Adds each usable line of `text` and returns true when there was at least one. A line with a
	// known GUID replaces the first entry with that GUID, so the last of several such lines wins,
	// and replacements count too. Connected joysticks are not matched again here; the callers do
	// that afterwards.
	bool JoyMapping::AddMappingsFromStringInternal(StringView text, StringView sourceName)
	{
		std::size_t count = 0;
		StringView rest = text;
		while (!rest.empty()) {
			const auto lines = rest.partition('\n');
			const StringView line = lines[0];
			rest = lines[2];

			// Only a "#" in the first column starts a comment. The blank test comes first, so
			// `line` has a first character to read.
			if (line.trimmed().empty() || line[0] == '#') {
				continue;
			}
			if (line.partition(',')[0].trimmed().empty() && line.hasPrefix(",platform:")) {
				continue;
			}

			MappedJoystick mapping;
			switch (parseMapping(line, mapping, true)) {
				case ParseResult::Valid:
					storeMapping(mapping, true);
					count++;
					break;
				case ParseResult::Invalid:
					LOGE("Invalid mapping string \"{}\"", line);
					break;
				case ParseResult::OtherPlatform:
					break;
			}
		}

		if (sourceName.empty()) {
			LOGI("Added {} gamepad mappings", count);
		} else {
			LOGI("Added {} gamepad mappings from {}", count, sourceName);
		}
		return count >= 1;
	}

	void JoyMapping::AddMappingsFromFile(StringView path)
	{
		Haxel::IO::FileStream file(path, Haxel::IO::FileAccess::Read | Haxel::IO::FileAccess::RegularOnly, 8192);
		const std::int64_t size = file.GetSize();
		// A file that cannot be opened, is empty or exceeds MaxFileSize is skipped without a
		// message.
		if (!file.IsValid() || size < 1 || size > MaxFileSize) {
			file.Dispose();
			return;
		}

		// The extra byte holds the terminator that the NullTerminated flag below promises.
		std::unique_ptr<char[]> buffer(new char[std::size_t(size) + 1]);
		const std::int64_t length = file.ReadFully(buffer.get(), size);
		buffer[std::size_t(length)] = '\0';
		file.Dispose();

		const String sourceName = Haxel::format("file \"{}\"", path);
		if (AddMappingsFromStringInternal(StringView(buffer.get(), std::size_t(length), StringViewFlags::NullTerminated), sourceName)) {
			// Pads that are connected already may have an entry now.
			mapConnectedJoysticks();
		}
	}

	// Parses one line without adding it to the database. A line for another platform also returns
	// false, but logs nothing.
	bool JoyMapping::ParseMappingFromString(StringView line, MappedJoystick& mapping, bool log)
	{
		const ParseResult result = parseMapping(line, mapping, log);
		if (result == ParseResult::Invalid && log) {
			LOGE("Invalid mapping string \"{}\"", line);
		}
		return result == ParseResult::Valid;
	}

	// Chooses bindings in three steps: the entry with the joystick's GUID, then the first entry
	// with exactly its name, then the XInput entry for devices that may be gamepads. Returns true
	// when one was found and copied into the slot.
	bool JoyMapping::OnJoyConnected(const JoyConnectionEvent& event)
	{
		const std::int32_t joyId = event.joyId;
		if (joyId >= MaxMappedJoysticks) {
			LOGW("Maximum number of gamepads reached, skipping newly connected ({})", joyId);
			return false;
		}
		MappingState& s = state();
		if (joyId < 0 || s.inputManager == nullptr) {
			return false;
		}

		const char* joyName = s.inputManager->joyName(joyId);
		if (joyName == nullptr) {
			joyName = "";
		}
		const JoystickGuid guid = s.inputManager->joyGuid(joyId);
		char guidText[33];
		guid.ToString(guidText);
		ActiveMapping& active = s.activeMappings[joyId];
		// Cleared before the search, so that a joystick without a match does not go on with the
		// bindings of the one that held this index before.
		active.isValid = false;

		if (!guid.IsZero()) {
			auto found = s.firstByGuid.find(guid);
			if (found != s.firstByGuid.end()) {
				const MappedJoystick& mapping = s.mappings[found->second];
				active.bindings = mapping.bindings;
				active.isValid = true;
				LOGI("Gamepad mapping found for \"{}\" [{}] ({}), also known as \"{}\"", joyName, static_cast<const char*>(guidText), joyId,
					static_cast<const char*>(mapping.name));
				return true;
			}
		}

		for (const MappedJoystick& mapping : s.mappings) {
			if (std::strncmp(mapping.name, joyName, NameSize) == 0) {
				active.bindings = mapping.bindings;
				active.isValid = true;
				LOGI("Gamepad mapping found for \"{}\" [{}] ({})", joyName, static_cast<const char*>(guidText), joyId);
				return true;
			}
		}

		if (isNotGamepad(joyName)) {
			return false;
		}

		// This fallback works only if a line with the XInput GUID was loaded.
		auto xinput = s.firstByGuid.find(JoystickGuid::Xinput());
		if (xinput != s.firstByGuid.end()) {
			active.bindings = s.mappings[xinput->second].bindings;
			active.isValid = true;
			LOGI("Gamepad mapping not found for \"{}\" [{}] ({}), using XInput mapping", joyName, static_cast<const char*>(guidText), joyId);
			return true;
		}

		LOGI("Gamepad mapping not found for \"{}\" [{}] ({}), please provide correct mapping in \"gamecontrollerdb.txt\" file, otherwise the joystick will not work properly",
			joyName, static_cast<const char*>(guidText), joyId);
		return false;
	}

	// Closes the gap that the removed joystick leaves. With six slots and joystick 1 removed,
	// states 1 to 5 are released, bindings 2 to 5 move to 1 to 4, and slot 5 is emptied and
	// matched again if a joystick is there now. The releases come first so that they are raised
	// under the old indexes.
	void JoyMapping::OnJoyDisconnected(const JoyConnectionEvent& event)
	{
		const std::int32_t joyId = event.joyId;
		if (joyId < 0 || joyId >= MaxMappedJoysticks) {
			return;
		}
		MappingState& s = state();

		// Every index from the removed one up now names another joystick (or none): what the
		// mapped states hold belongs to the joystick that was there, and would keep its buttons
		// pressed and its hat direction remembered under the new one.
		for (std::int32_t i = joyId; i < MaxMappedJoysticks; i++) {
			ClearMappedState(i);
		}

		// Runs upwards so that each slot is read before it is overwritten.
		for (std::int32_t i = joyId; i < MaxMappedJoysticks - 1; i++) {
			s.activeMappings[i] = s.activeMappings[i + 1];
		}
		s.activeMappings[MaxMappedJoysticks - 1].isValid = false;

		// The input manager moved its joysticks down already: one that had no slot here may have
		// moved into the last one.
		const std::int32_t last = MaxMappedJoysticks - 1;
		if (s.inputManager != nullptr && s.inputManager->isJoyPresent(last)) {
			JoyConnectionEvent moved;
			moved.joyId = last;
			OnJoyConnected(moved);
		}
	}

	void JoyMapping::OnJoyButtonPressed(const JoyButtonEvent& event)
	{
		translateButton(event, true);
	}

	void JoyMapping::OnJoyButtonReleased(const JoyButtonEvent& event)
	{
		translateButton(event, false);
	}

	void JoyMapping::OnJoyHatMoved(const JoyHatEvent& event)
	{
		const Bindings* bindings = translatedBindings(event.joyId);
		if (bindings == nullptr || event.hatId != 0) {
			return;
		}
		MappedJoystickState& mappedState = state().mappedStates[event.joyId];
		const std::uint8_t newState = event.hatState;
		// Only directions that differ from the last event are handled. Going from up (1) to up and
		// right (3) gives 2, so right is reported and up stays as it was.
		const std::uint8_t changed = std::uint8_t(newState ^ mappedState.lastHatState);
		if (changed == 0) {
			return;
		}
		// Directions in the order up, right, down, left: bits 1, 2, 4, 8.
		for (std::int32_t direction = 0; direction < HatDirections; direction++) {
			const std::uint8_t bit = std::uint8_t(1u << direction);
			if ((changed & bit) == 0) {
				continue;
			}
			const bool isOn = (newState & bit) != 0;
			const ButtonName button = bindings->hatButtons[direction];
			if (isButtonName(button)) {
				setButton(event.joyId, button, isOn);
			} else if (isAxisName(bindings->hatAxes[direction].name)) {
				setAxis(event.joyId, bindings->hatAxes[direction].name, isOn ? bindings->hatAxes[direction].value : 0.0f);
			}
		}
		mappedState.lastHatState = newState;
	}

	void JoyMapping::OnJoyAxisMoved(const JoyAxisEvent& event)
	{
		const Bindings* bindings = translatedBindings(event.joyId);
		if (bindings == nullptr || event.axisId < 0 || event.axisId >= MaxAxes) {
			return;
		}
		const MappedAxis& axis = bindings->axes[event.axisId];
		const float value = event.value;

		if (isAxisName(axis.name)) {
			// An inverted axis has its minimum above its maximum, so the two are put in order
			// before clamping. Clamping matters at the edge too: a raw -32768 arrives as slightly
			// less than -1.
			const float low = std::min(axis.inputMin, axis.inputMax);
			const float high = std::max(axis.inputMin, axis.inputMax);
			const float clamped = (value < low ? low : std::min(value, high));
			const float range = axis.inputMax - axis.inputMin;
			// The position within the input range, 0 at inputMin and 1 at inputMax. For
			// "lefty:a1~" (input 1 to -1) a raw 0.5 gives -0.5 / -2 = 0.25, and the output is -1 +
			// 0.25 * 2 = -0.5. An empty range gives 0 instead of dividing by zero.
			const float t = (range != 0.0f ? (clamped - axis.inputMin) / range : 0.0f);
			setAxis(event.joyId, axis.name, axis.outputMin + t * (axis.outputMax - axis.outputMin));
		}

		// The half buttons follow the raw value, not the mapped one, and report changes only.
		const MappedJoystickState& mappedState = state().mappedStates[event.joyId];
		// Axis events arrive for every small movement, so the stored state decides whether there
		// is anything to report: 0.5 followed by 0.6 raises a single press.
		const auto followHalf = [&](ButtonName button, bool pressed) {
			if (isButtonName(button) && pressed != mappedState.pressedButtons[std::int32_t(button)]) {
				setButton(event.joyId, button, pressed);
			}
		};
		followHalf(axis.buttonPositive, value >= AxisButtonThreshold);
		followHalf(axis.buttonNegative, value <= -AxisButtonThreshold);
	}

	// Releases what is still held through setButton() and setAxis(), so the handler hears of each
	// release and the state is cleared even when there is no handler. Buttons that are up and axes
	// at 0 raise nothing.
	void JoyMapping::ClearMappedState(std::int32_t joyId)
	{
		if (joyId < 0 || joyId >= MaxMappedJoysticks) {
			return;
		}
		MappedJoystickState& mappedState = state().mappedStates[joyId];
		for (std::int32_t i = 0; i < ButtonNameCount; i++) {
			if (mappedState.pressedButtons[i]) {
				setButton(joyId, ButtonName(i), false);
			}
		}
		for (std::int32_t i = 0; i < AxisNameCount; i++) {
			if (mappedState.axesValues[i] != 0.0f) {
				setAxis(joyId, AxisName(i), 0.0f);
			}
		}
		// The next hat event is compared with a centred hat, so directions held at that time are
		// reported as new.
		mappedState.lastHatState = 0;
	}

	// The view points into the database itself; adding mappings or calling Init() can make it
	// stale.
	ArrayView<const JoyMapping::MappedJoystick> JoyMapping::GetMappings() noexcept
	{
		const MappingState& s = state();
		return ArrayView<const MappedJoystick>(s.mappings.data(), s.mappings.size());
	}

	const JoyMapping::ActiveMapping* JoyMapping::GetActiveMapping(std::int32_t joyId) noexcept
	{
		if (joyId < 0 || joyId >= MaxMappedJoysticks) {
			return nullptr;
		}
		// The slot is returned even when it holds no mapping, so check isValid before using its
		// bindings.
		return &state().activeMappings[joyId];
	}

	const JoyMapping::MappedJoystickState* JoyMapping::GetMappedState(std::int32_t joyId) noexcept
	{
		if (joyId < 0 || joyId >= MaxMappedJoysticks) {
			return nullptr;
		}
		return &state().mappedStates[joyId];
	}

	// Nothing is raised for buttons already held; a new handler hears only of what happens from
	// now on.
	void JoyMapping::SetHandler(IInputEventHandler* handler) noexcept
	{
		state().handler = handler;
	}
}
