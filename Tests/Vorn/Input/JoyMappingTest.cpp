/*
 * Feeds mapping text and raw joystick events to JoyMapping and checks the mapping table, the
 * mapping active for each pad and the mapped notifications that come out. FakeInputManager says
 * which pads are plugged in, and RecordingHandler turns the notifications into lines that tests
 * compare in order. JoyMapping's state is static, so the fixture runs Init() before each test to
 * start from the built-in table. A pad must be placed in the fake manager before its event is
 * sent, because the event carries only an index.
 */
#include <Vorn/Input/IInputEventHandler.h>
#include <Vorn/Input/IInputManager.h>
#include <Vorn/Input/JoyMapping.h>
#include <Vorn/Input/JoyMappingTable.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <memory>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Vorn;
using Haxel::TraceLevel;
using Haxel::Containers::StringView;
using ButtonName = JoyMapping::ButtonName;
using AxisName = JoyMapping::AxisName;
using MappedJoystick = JoyMapping::MappedJoystick;

namespace
{
	// Synthetic device GUIDs and names; no real device is described here.
	constexpr const char* GuidOne = "03000000aa110000bb01000001000000";
	constexpr const char* GuidTwo = "03000000aa220000bb02000001000000";
	constexpr const char* GuidThree = "03000000aa330000bb03000001000000";
	// No test adds a mapping with this GUID, so a pad using it has to be matched by name or fall
	// back to XInput.
	constexpr const char* GuidUnknown = "03000000ffee0000ddcc000001000000";

	using Testing::view;

	/** How many mappings the built-in table gives (SDL's database and ours); every line parses. */
	std::size_t builtInCount()
	{
		// Counted once per process. Because every line parses and no GUID repeats, it also equals
		// the size of the mapping table right after Init().
		static const std::size_t count = Vorn::Implementation::GetBuiltInJoyMappings().size();
		return count;
	}

	// The manager interface returns its states by reference, so the fake needs real objects to
	// hand out. The tests send events directly and do not rely on polled state.
	class NoJoystickState : public JoystickState
	{
	public:
		bool isButtonPressed(int) const override { return false; }
		std::uint8_t hatState(int) const override { return 0; }
		float axisValue(int) const override { return 0.0f; }
	};

	class NoMouseState : public MouseState
	{
	public:
		bool isButtonDown(MouseButton) const override { return false; }
	};

	class NoKeyboardState : public KeyboardState
	{
	public:
		bool isKeyDown(KeySym) const override { return false; }
	};

	/** Joysticks that tests plug in and pull out; slots shift down on removal as the real manager's do. */
	class FakeInputManager : public IInputManager
	{
	public:
		struct Pad
		{
			bool present = false;
			std::string name;
			JoystickGuid guid;
		};

		// Writes the slot without a range check, so joyId must be from 0 to MaxNumJoysticks - 1.
		// JoyMapping hears nothing of it: connect() sends the event afterwards, and Init() has to
		// find the pad itself.
		void plug(int joyId, const std::string& name, const char* guid)
		{
			pads[joyId] = Pad{true, name, JoystickGuid::FromString(guid)};
		}

		// With pads in slots 0, 1 and 2, removing 1 moves pad 2 into slot 1 and leaves slot 2
		// empty. The last slot is cleared by hand because nothing lies above it to copy; otherwise
		// a pad there would appear twice.
		void unplugAndShift(int joyId)
		{
			for (int i = joyId; i < MaxNumJoysticks - 1; i++) {
				pads[i] = pads[i + 1];
			}
			pads[MaxNumJoysticks - 1] = Pad{};
		}

		const MouseState& mouseState() override { return _mouse; }
		const KeyboardState& keyboardState() const override { return _keyboard; }
		Haxel::Containers::String getClipboardText() const override { return {}; }
		bool setClipboardText(StringView) override { return false; }
		StringView getKeyName(KeySym) const override { return ""; }
		// The range is checked before the array is read, and the name, GUID and count queries go
		// through here, so they accept an index outside the array.
		bool isJoyPresent(int joyId) const override { return joyId >= 0 && joyId < MaxNumJoysticks && pads[joyId].present; }
		// The pointer leads into the slot's own string and does not outlive a change to that slot.
		const char* joyName(int joyId) const override { return isJoyPresent(joyId) ? pads[joyId].name.c_str() : nullptr; }
		JoystickGuid joyGuid(int joyId) const override { return isJoyPresent(joyId) ? pads[joyId].guid : JoystickGuid{}; }
		int joyNumButtons(int joyId) const override { return isJoyPresent(joyId) ? 16 : -1; }
		int joyNumHats(int joyId) const override { return isJoyPresent(joyId) ? 1 : -1; }
		int joyNumAxes(int joyId) const override { return isJoyPresent(joyId) ? 6 : -1; }
		const JoystickState& joystickState(int) const override { return _joystick; }
		bool joystickRumble(int, float, float, std::uint32_t) override { return false; }
		bool joystickRumbleTriggers(int, float, float, std::uint32_t) override { return false; }
		void setCursorMode(Cursor) override {}

		Pad pads[MaxNumJoysticks];

	private:
		NoMouseState _mouse;
		NoKeyboardState _keyboard;
		NoJoystickState _joystick;
	};

	/** Writes every mapped notification as one line: "press 0 a", "release 2 dpup", "axis 1 lefttrigger 0.5". */
	class RecordingHandler : public IInputEventHandler
	{
	public:
		void OnJoyMappedButtonPressed(const JoyMappedButtonEvent& event) override { record("press", event.joyId, buttonKey(event.buttonName)); }
		void OnJoyMappedButtonReleased(const JoyMappedButtonEvent& event) override { record("release", event.joyId, buttonKey(event.buttonName)); }
		void OnJoyMappedAxisMoved(const JoyMappedAxisEvent& event) override
		{
			char value[32];
			// %g drops trailing zeros, so 1.0 is written as "1" and 0.5 as "0.5". It would write a
			// negative zero as "-0", so an expected "0" also checks the sign.
			std::snprintf(value, sizeof(value), " %g", double(event.value));
			record("axis", event.joyId, axisKey(event.axisName) + value);
		}

		// Grows until a test clears it, which tests do just before the steps whose events they
		// compare.
		std::vector<std::string> events;

	private:
		static std::string buttonKey(ButtonName name)
		{
			// Indexed by the enum's value, so the order must follow ButtonName.
			static const char* const keys[] = {"a", "b", "x", "y", "back", "guide", "start", "leftstick", "rightstick", "leftshoulder",
				"rightshoulder", "dpup", "dpdown", "dpleft", "dpright", "misc1", "paddle1", "paddle2", "paddle3", "paddle4", "touchpad"};
			// A value outside the table is written as "?" and its number, for example "?-1", so a
			// wrong name shows up in the comparison instead of reading past the array.
			const int i = int(name);
			return (i >= 0 && i < JoyMapping::ButtonNameCount) ? keys[i] : "?" + std::to_string(i);
		}

		static std::string axisKey(AxisName name)
		{
			// Indexed by the value of AxisName, with the same guard as for buttons.
			static const char* const keys[] = {"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};
			const int i = int(name);
			return (i >= 0 && i < JoyMapping::AxisNameCount) ? keys[i] : "?" + std::to_string(i);
		}

		void record(const char* kind, int joyId, const std::string& what)
		{
			events.push_back(std::string(kind) + " " + std::to_string(joyId) + " " + what);
		}
	};

	using Events = std::vector<std::string>;

	/** No name out of range, every name field terminated: what any line, however broken, must leave. */
	void expectWellFormed(const MappedJoystick& mapping)
	{
		// strnlen returns NameSize itself when no zero byte lies within the field, so a strict
		// less-than proves that the name is terminated.
		EXPECT_LT(strnlen(mapping.name, JoyMapping::NameSize), std::size_t(JoyMapping::NameSize));
		// Besides the real names, from 0 to the count less one, -1 passes as a name that is not
		// bound.
		auto button = [](ButtonName name) { return int(name) >= -1 && int(name) < JoyMapping::ButtonNameCount; };
		auto axis = [](AxisName name) { return int(name) >= -1 && int(name) < JoyMapping::AxisNameCount; };
		const JoyMapping::Bindings& b = mapping.bindings;
		for (const auto& a : b.axes) {
			EXPECT_TRUE(axis(a.name) && button(a.buttonPositive) && button(a.buttonNegative));
		}
		for (const auto& a : b.buttonAxes) {
			EXPECT_TRUE(axis(a.name));
		}
		for (ButtonName name : b.buttons) {
			EXPECT_TRUE(button(name));
		}
		for (ButtonName name : b.hatButtons) {
			EXPECT_TRUE(button(name));
		}
		for (const auto& a : b.hatAxes) {
			EXPECT_TRUE(axis(a.name));
		}
	}

	/** Nothing bound. */
	bool isInitial(const JoyMapping::Bindings& b)
	{
		// An unbound axis is not all zeros: both its input and output ranges run from -1 to 1, and
		// its two button halves are unbound.
		for (const auto& a : b.axes) {
			if (a.name != AxisName::Unknown || a.buttonPositive != ButtonName::Unknown || a.buttonNegative != ButtonName::Unknown
				|| a.outputMin != -1.0f || a.outputMax != 1.0f || a.inputMin != -1.0f || a.inputMax != 1.0f) {
				return false;
			}
		}
		// For buttons and hat directions that drive an axis, the untouched value is 0.
		for (const auto& a : b.buttonAxes) {
			if (a.name != AxisName::Unknown || a.value != 0.0f) {
				return false;
			}
		}
		for (const auto& a : b.hatAxes) {
			if (a.name != AxisName::Unknown || a.value != 0.0f) {
				return false;
			}
		}
		for (ButtonName name : b.buttons) {
			if (name != ButtonName::Unknown) {
				return false;
			}
		}
		for (ButtonName name : b.hatButtons) {
			if (name != ButtonName::Unknown) {
				return false;
			}
		}
		return true;
	}

	class JoyMappingTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			::unsetenv("SDL_GAMECONTROLLERCONFIG");
			::unsetenv("SDL_GAMECONTROLLER_ALLOW_STEAM_VIRTUAL_GAMEPAD");
			// The variables are cleared before this point because Init() reads them. Init() then
			// throws away whatever an earlier test added.
			IInputManager::SetHandler(&handler);
			JoyMapping::Init(&manager);
		}

		void TearDown() override
		{
			// The pointer is static and the handler is a member of this fixture, so it must be
			// cleared before the fixture is destroyed.
			IInputManager::SetHandler(nullptr);
			::unsetenv("SDL_GAMECONTROLLERCONFIG");
			::unsetenv("SDL_GAMECONTROLLER_ALLOW_STEAM_VIRTUAL_GAMEPAD");
		}

		// The result tells whether at least one mapping was taken from the text; a text whose
		// lines are all dropped gives false.
		static bool add(const std::string& text, StringView source = "test")
		{
			// Texts of up to 4096 bytes are also kept as seeds for the fuzzer; the huge generated
			// ones are left out.
			if (text.size() <= 4096) {
				Testing::KeepFuzzSeed("JoyMappingFuzzer", text);
			}
			return JoyMapping::AddMappingsFromStringInternal(view(text), source);
		}

		bool connect(int joyId, const std::string& name, const char* guid)
		{
			// The pad goes in first: the event names only an index, and JoyMapping asks the
			// manager for the name and GUID behind it.
			manager.plug(joyId, name, guid);
			JoyConnectionEvent event;
			event.joyId = joyId;
			return JoyMapping::OnJoyConnected(event);
		}

		void disconnect(int joyId)
		{
			// The slots shift before the event is sent, so that JoyMapping already sees the new
			// order when it looks up which pad has moved into its last slot.
			manager.unplugAndShift(joyId);
			JoyConnectionEvent event;
			event.joyId = joyId;
			JoyMapping::OnJoyDisconnected(event);
		}

		static void press(int joyId, int button)
		{
			JoyButtonEvent event;
			event.joyId = joyId;
			event.buttonId = button;
			JoyMapping::OnJoyButtonPressed(event);
		}

		static void release(int joyId, int button)
		{
			JoyButtonEvent event;
			event.joyId = joyId;
			event.buttonId = button;
			JoyMapping::OnJoyButtonReleased(event);
		}

		static void hat(int joyId, std::uint8_t state, int hatId = 0)
		{
			JoyHatEvent event;
			event.joyId = joyId;
			event.hatId = hatId;
			event.hatState = state;
			JoyMapping::OnJoyHatMoved(event);
		}

		static void axis(int joyId, int axisId, float value)
		{
			JoyAxisEvent event;
			event.joyId = joyId;
			event.axisId = axisId;
			event.value = value;
			JoyMapping::OnJoyAxisMoved(event);
		}

		/** Parses "<GuidOne>,Pad,<elements>" with logging into a fresh mapping. */
		static MappedJoystick parse(const std::string& elements, bool expectValid = true)
		{
			MappedJoystick mapping;
			const std::string line = std::string(GuidOne) + ",Pad," + elements;
			// EXPECT rather than ASSERT, since the function must return a value: after a failure
			// the caller still gets the mapping and its own checks run too.
			EXPECT_EQ(JoyMapping::ParseMappingFromString(view(line), mapping, true), expectValid) << line;
			return mapping;
		}

		/** The database entry with this name, or null. */
		static const MappedJoystick* find(const char* name)
		{
			// Returns the first entry with the name. The pointer leads into JoyMapping's table, so
			// tests look an entry up again after adding mappings instead of keeping the old
			// pointer.
			for (const MappedJoystick& mapping : JoyMapping::GetMappings()) {
				if (std::strcmp(mapping.name, name) == 0) {
					return &mapping;
				}
			}
			return nullptr;
		}

		// JoyMapping works with the address of this member from SetUp() on, so tests that need
		// another manager call Init() again.
		FakeInputManager manager;
		RecordingHandler handler;
	};
}

TEST_F(JoyMappingTest, ElementsBindButtonsHatsAndAxes)
{
	using Bindings = JoyMapping::Bindings;
	struct Case
	{
		const char* elements;
		// Each row has its own check, as the rows fill different parts of the bindings.
		std::function<void(const Bindings&)> check;
	};
	const Case cases[] = {
		{"a:b0,x:b33", [](const Bindings& b) {
			EXPECT_EQ(b.buttons[0], ButtonName::A);
			// 33 is the last usable button number: b34 and b40 are refused in the test of
			// unsupported bindings.
			EXPECT_EQ(b.buttons[33], ButtonName::X);
		}},
		{"b:b", [](const Bindings& b) { EXPECT_EQ(b.buttons[0], ButtonName::B); }},
		{" start : b7 ", [](const Bindings& b) { EXPECT_EQ(b.buttons[7], ButtonName::Start); }},
		{"dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8", [](const Bindings& b) {
			// A hat direction is a bit mask, and the binding is stored under the bit's position:
			// 1, 2, 4 and 8 go to slots 0, 1, 2 and 3.
			EXPECT_EQ(b.hatButtons[0], ButtonName::DPadUp);
			EXPECT_EQ(b.hatButtons[1], ButtonName::DPadRight);
			EXPECT_EQ(b.hatButtons[2], ButtonName::DPadDown);
			EXPECT_EQ(b.hatButtons[3], ButtonName::DPadLeft);
		}},
		{"leftx:a0", [](const Bindings& b) {
			EXPECT_EQ(b.axes[0].name, AxisName::LeftX);
			EXPECT_EQ(b.axes[0].outputMin, -1.0f);
			EXPECT_EQ(b.axes[0].outputMax, 1.0f);
			EXPECT_EQ(b.axes[0].inputMin, -1.0f);
			EXPECT_EQ(b.axes[0].inputMax, 1.0f);
		}},
		{"righty:a9~", [](const Bindings& b) {
			// The tilde swaps the ends of the input range, so a raw 0.5 comes out as -0.5.
			EXPECT_EQ(b.axes[9].name, AxisName::RightY);
			EXPECT_EQ(b.axes[9].inputMin, 1.0f);
			EXPECT_EQ(b.axes[9].inputMax, -1.0f);
		}},
		{"lefttrigger:a4", [](const Bindings& b) {
			// A trigger puts out 0 to 1 while the raw axis still covers -1 to 1, so a raw 0 means
			// half pulled, 0.5.
			EXPECT_EQ(b.axes[4].name, AxisName::LeftTrigger);
			EXPECT_EQ(b.axes[4].outputMin, 0.0f);
			EXPECT_EQ(b.axes[4].outputMax, 1.0f);
			EXPECT_EQ(b.axes[4].inputMin, -1.0f);
			EXPECT_EQ(b.axes[4].inputMax, 1.0f);
		}},
		{"+leftx:+a1", [](const Bindings& b) {
			// The sign before the name picks half of the output, and the sign before the axis
			// picks half of the input.
			EXPECT_EQ(b.axes[1].outputMin, 0.0f);
			EXPECT_EQ(b.axes[1].outputMax, 1.0f);
			EXPECT_EQ(b.axes[1].inputMin, 0.0f);
			EXPECT_EQ(b.axes[1].inputMax, 1.0f);
		}},
		{"-leftx:-a1", [](const Bindings& b) {
			// Both ranges start at the centre and run to -1, so a raw -0.5 gives -0.5 and the rest
			// position stays 0.
			EXPECT_EQ(b.axes[1].outputMin, 0.0f);
			EXPECT_EQ(b.axes[1].outputMax, -1.0f);
			EXPECT_EQ(b.axes[1].inputMin, 0.0f);
			EXPECT_EQ(b.axes[1].inputMax, -1.0f);
		}},
		{"-lefttrigger:+a2~", [](const Bindings& b) {
			EXPECT_EQ(b.axes[2].outputMax, 1.0f);  // a trigger's half still goes 0 to 1
			// The positive half is 0 to 1 and the tilde turns it round: a raw 1 gives 0 and a raw
			// 0 gives 1.
			EXPECT_EQ(b.axes[2].inputMin, 1.0f);
			EXPECT_EQ(b.axes[2].inputMax, 0.0f);
		}},
		// The two halves of one physical axis merge into the whole axis.
		{"-leftx:a0,+leftx:a0", [](const Bindings& b) {
			// Neither element puts a sign before a0, so the input is the whole axis, and the
			// second element widens the output instead of replacing the first.
			EXPECT_EQ(b.axes[0].name, AxisName::LeftX);
			EXPECT_EQ(b.axes[0].outputMin, -1.0f);
			EXPECT_EQ(b.axes[0].outputMax, 1.0f);
			EXPECT_EQ(b.axes[0].inputMin, -1.0f);
			EXPECT_EQ(b.axes[0].inputMax, 1.0f);
		}},
		{"-lefty:-a3,+lefty:+a3", [](const Bindings& b) {
			// Here the inputs are halves as well: 0 to -1 and 0 to 1 join into -1 to 1, for input
			// and output alike.
			EXPECT_EQ(b.axes[3].outputMin, -1.0f);
			EXPECT_EQ(b.axes[3].outputMax, 1.0f);
			EXPECT_EQ(b.axes[3].inputMin, -1.0f);
			EXPECT_EQ(b.axes[3].inputMax, 1.0f);
		}},
		{"lefttrigger:b6,-lefty:b3", [](const Bindings& b) {
			// A button has no position, so the binding stores the value to send while it is held:
			// 1 for a trigger and -1 for the negative half of a stick.
			EXPECT_EQ(b.buttonAxes[6].name, AxisName::LeftTrigger);
			EXPECT_EQ(b.buttonAxes[6].value, 1.0f);
			EXPECT_EQ(b.buttonAxes[3].name, AxisName::LeftY);
			EXPECT_EQ(b.buttonAxes[3].value, -1.0f);
			// A button that drives an axis is kept apart from the ordinary button names, so
			// pressing it does not report a mapped button too.
			EXPECT_EQ(b.buttons[6], ButtonName::Unknown);
		}},
		{"-leftx:h0.8,+leftx:h0.2", [](const Bindings& b) {
			// The slots are again bit positions: mask 8 is slot 3 and mask 2 is slot 1.
			EXPECT_EQ(b.hatAxes[3].name, AxisName::LeftX);
			EXPECT_EQ(b.hatAxes[3].value, -1.0f);
			EXPECT_EQ(b.hatAxes[1].value, 1.0f);
		}},
		{"a:+a2,b:-a2,x:a5,+y:b4", [](const Bindings& b) {
			// One raw axis can serve as two buttons, one for each direction, without being bound
			// to a mapped axis.
			EXPECT_EQ(b.axes[2].buttonPositive, ButtonName::A);
			EXPECT_EQ(b.axes[2].buttonNegative, ButtonName::B);
			EXPECT_EQ(b.axes[2].name, AxisName::Unknown);
			// Without a sign, the button is bound to the positive half only.
			EXPECT_EQ(b.axes[5].buttonPositive, ButtonName::X);
			EXPECT_EQ(b.buttons[4], ButtonName::Y);  // the sign of a button key is ignored
		}},
		{"crc:1a2b,hint:!SDL_HINT_X:=1,platform:Linux,a:", [](const Bindings& b) { EXPECT_TRUE(isInitial(b)); }},
	};

	Testing::LogCapture capture;
	capture.clear();  // records logged before the capture existed may still arrive
	for (const Case& c : cases) {
		SCOPED_TRACE(c.elements);
		const MappedJoystick mapping = parse(c.elements);
		EXPECT_STREQ(mapping.name, "Pad");
		EXPECT_EQ(mapping.guid, JoystickGuid::FromString(GuidOne));
		c.check(mapping.bindings);
	}
	// This covers the last row as well: its crc, hint and platform keys and the empty value after
	// "a:" bind nothing, yet none of them deserves a message.
	EXPECT_EQ(capture.count(TraceLevel::Warning), 0u);
	EXPECT_EQ(capture.count(TraceLevel::Error), 0u);
}

TEST_F(JoyMappingTest, UnsupportedBindingsWarnAndTheRestOfTheLineCounts)
{
	// GuidOne as log messages write it, in brackets.
	const std::string guid = "[03000000aa110000bb01000001000000]";
	struct Case
	{
		const char* elements;
		std::string warning;
	};
	// Mask 3 in h0.3 joins two directions and so has no single slot. The numbers 40, 999 and 34
	// lie past the last button, 33, and a10 past the last axis, 9. A tilde is refused when the
	// target is a button, and "wheel" is not a known name.
	const Case cases[] = {
		{"dpup:h0.3", "Unsupported assignment in mapping source \"dpup\" in \"Pad\" " + guid},
		{"a:b40", "Unsupported assignment in mapping source \"a\" in \"Pad\" " + guid},
		{"a:b999", "Unsupported assignment in mapping source \"a\" in \"Pad\" " + guid},
		{"leftx:a10", "Unsupported assignment in mapping source \"leftx\" in \"Pad\" " + guid},
		{"-leftx:b34", "Unsupported assignment in mapping source \"-leftx\" in \"Pad\" " + guid},
		{"a:+a0~", "Unsupported axis value \"+a0~\" for button mapping in \"Pad\" " + guid},
		{"wheel:b1", "Unsupported mapping source \"wheel\" in \"Pad\" " + guid},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.elements);
		Testing::LogCapture capture;
		capture.clear();  // records logged before the capture existed may still arrive
		// The good element comes after the bad one, so finding y bound shows that parsing went on.
		const MappedJoystick mapping = parse(std::string(c.elements) + ",y:b3");
		EXPECT_TRUE(capture.contains(TraceLevel::Warning, c.warning));
		EXPECT_EQ(capture.count(TraceLevel::Warning), 1u);
		EXPECT_EQ(mapping.bindings.buttons[3], ButtonName::Y);

		// Without logging the same line is as valid and says nothing.
		capture.clear();
		MappedJoystick quiet;
		const std::string line = std::string(GuidOne) + ",Pad," + c.elements;
		EXPECT_TRUE(JoyMapping::ParseMappingFromString(view(line), quiet, false));
		EXPECT_TRUE(capture.records().empty());
	}
}

TEST_F(JoyMappingTest, BrokenLinesAreRefusedWithoutTouchingTheMapping)
{
	// The rows lack a GUID, lack a name, or contain an empty element or an element without a key.
	// One trailing comma is allowed, as the built-in lines have it, but two make an empty element.
	// An empty value, as in "a:", is valid too.
	const char* lines[] = {
		"",
		",Pad,a:b0",
		"  \t ,Pad",
		"03000000aa110000bb01000001000000",
		"03000000aa110000bb01000001000000,",
		"03000000aa110000bb01000001000000,  ,a:b0",
		"03000000aa110000bb01000001000000,Pad,,a:b0",
		"03000000aa110000bb01000001000000,Pad,a:b0,,",
		"03000000aa110000bb01000001000000,Pad,:b0",
		"03000000aa110000bb01000001000000,Pad,a:b0, :h0.1",
	};
	for (const char* line : lines) {
		SCOPED_TRACE(line);
		Testing::LogCapture capture;
		capture.clear();  // records logged before the capture existed may still arrive
		MappedJoystick mapping;
		// A marker: had the parser written the name before finding the fault, this text would be
		// gone.
		std::strcpy(mapping.name, "untouched");
		EXPECT_FALSE(JoyMapping::ParseMappingFromString(line, mapping, true));
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Invalid mapping string \"" + std::string(line) + "\""));
		EXPECT_STREQ(mapping.name, "untouched");
		EXPECT_TRUE(mapping.guid.IsZero());
		EXPECT_EQ(mapping.bindings.buttons[0], ButtonName::Unknown);
	}
}

TEST_F(JoyMappingTest, HostileLinesNeverReachBeyondTheirFields)
{
	std::string longName(100000, 'N');
	std::string manyElements = std::string(GuidOne) + ",Many";
	for (int i = 0; i < 50000; i++) {
		// Numbers run from b0 to b39 again and again, so each round also has six, b34 to b39, that
		// must be refused without harming the others.
		manyElements += ",a:b" + std::to_string(i % 40);
	}
	// Covers overlong fields, numbers too big for an integer, misplaced signs, bytes outside ASCII
	// and an embedded zero byte. The explicit length of 5 keeps that zero and the text after it,
	// which a plain literal would lose.
	const std::string lines[] = {
		std::string(GuidOne) + "," + longName + ",a:b0",
		std::string(5000, 'f') + ",Long GUID,a:b0",
		manyElements,
		std::string(GuidOne) + ",Numbers,a:b99999999999999999999,b:a99999999999,x:h99.1,y:h0.16,leftx:a-1,lefty:+-a1,rightx:a~,righty:~,back:b-1,start:h0.,guide:h.1",
		std::string(GuidOne) + ",Signs,+:b0,-:a0,+-leftx:a0,:,::::,a:b0:b1,leftx:a0~~,lefttrigger:++a1,righttrigger:a1~x",
		std::string(GuidOne) + std::string(",Bytes,a:b\xff,\x01\x02:\x7f,leftx:a\x80") + std::string("\0b:b1", 5),
		std::string(GuidOne) + ",Whitespace\r\n,\ta:b0\t,\v",
	};
	Testing::LogCapture capture;
	capture.clear();  // records logged before the capture existed may still arrive
	for (const std::string& line : lines) {
		SCOPED_TRACE(line.substr(0, 80));
		MappedJoystick mapping;
		// Either result is accepted here; a line that parses must only leave a well-formed
		// mapping.
		if (JoyMapping::ParseMappingFromString(view(line), mapping, false)) {
			expectWellFormed(mapping);
		}
	}

	MappedJoystick longNamed;
	ASSERT_TRUE(JoyMapping::ParseMappingFromString(view(lines[0]), longNamed, false));
	// The name is cut to 63 characters, which leaves the last byte of the field for the
	// terminating zero.
	EXPECT_EQ(std::string(longNamed.name), std::string(63, 'N'));
	MappedJoystick longGuid;
	ASSERT_TRUE(JoyMapping::ParseMappingFromString(view(lines[1]), longGuid, false));
	// An overlong GUID does not refuse the line and is not shortened to its first digits: it
	// becomes the zero GUID.
	EXPECT_TRUE(longGuid.guid.IsZero());
	MappedJoystick many;
	ASSERT_TRUE(JoyMapping::ParseMappingFromString(view(lines[2]), many, false));
	EXPECT_EQ(many.bindings.buttons[33], ButtonName::A);

	// Random lines built from the pieces of the format and stray bytes.
	const char* pieces[] = {",", ":", "a", "b", "h", "+", "-", "~", ".", "0", "1", "4", "8", "9", "33", "34", "leftx", "lefttrigger",
		"dpup", "platform", "Linux", "xinput", " ", "\r", "\n", "#", "\xff", "" /* a zero byte */};
	// The fixed seed makes this generator give the same lines on every run, so a failure can be
	// repeated.
	std::mt19937 random(12345);
	std::string all;
	for (int i = 0; i < 3000; i++) {
		// Every third line starts with a proper GUID and name so that the random pieces reach the
		// element parser; many of the others stop at the first fields.
		std::string line = (i % 3 == 0 ? std::string(GuidTwo) + ",Fuzz," : std::string());
		const int count = int(random() % 40);
		for (int j = 0; j < count; j++) {
			const char* piece = pieces[random() % std::size(pieces)];
			// The empty piece stands for one zero byte. Building a string from it directly would
			// add nothing.
			line += (*piece != '\0' ? std::string(piece) : std::string(1, '\0'));
		}
		MappedJoystick mapping;
		if (JoyMapping::ParseMappingFromString(view(line), mapping, false)) {
			expectWellFormed(mapping);
		}
		all += line + "\n";
	}
	// The same bytes now go through the reader for whole texts. Random newlines inside the lines
	// split them in new places, so it sees lines that the loop above did not.
	add(all, "fuzz");
	for (const MappedJoystick& mapping : JoyMapping::GetMappings()) {
		expectWellFormed(mapping);
	}
}

TEST_F(JoyMappingTest, LinesForOtherPlatformsAreDroppedSilently)
{
	Testing::LogCapture capture;
	capture.clear();  // records logged before the capture existed may still arrive
	// The platform key stands after a:b40, which would normally warn, so the absence of warnings
	// shows that a foreign line is dropped without reporting its bindings.
	EXPECT_FALSE(add(std::string(GuidOne) + ",Windows Pad,a:b40,platform:Windows,"));
	EXPECT_EQ(find("Windows Pad"), nullptr);
	EXPECT_EQ(capture.count(TraceLevel::Warning), 0u);
	EXPECT_EQ(capture.count(TraceLevel::Error), 0u);
	// The summary is logged even when nothing was added.
	EXPECT_TRUE(capture.contains(TraceLevel::Info, "Added 0 gamepad mappings from test"));

	capture.clear();
	EXPECT_TRUE(add(std::string(GuidOne) + ",Linux Pad,a:b0,platform:Linux,\n"));
	ASSERT_NE(find("Linux Pad"), nullptr);
	EXPECT_EQ(find("Linux Pad")->bindings.buttons[0], ButtonName::A);
	EXPECT_TRUE(capture.contains(TraceLevel::Info, "Added 1 gamepad mappings from test"));

	// A line whose GUID is empty but that starts with a platform key is skipped quietly too.
	capture.clear();
	// With the platform key in second place these lines have no name either, yet they do not count
	// as broken, unlike ",Pad,a:b0".
	EXPECT_FALSE(add(",platform:Windows\n,platform:Linux"));
	EXPECT_EQ(capture.count(TraceLevel::Error), 0u);
}

TEST_F(JoyMappingTest, AddingReadsEveryLineAndReplacesByGuid)
{
	const std::size_t builtIn = JoyMapping::GetMappings().size();
	Testing::LogCapture capture;
	capture.clear();  // records logged before the capture existed may still arrive
	// Three lines count: Old Pad, Tagged Pad and Second Pad. The comment, the empty line and the
	// line of spaces are passed over quietly, and ",a:b1" is the one error. Carriage returns are
	// tolerated, and the last line needs no newline.
	const std::string text = std::string("# synthetic mappings\r\n")
		+ "\r\n"
		+ GuidOne + ",Old Pad,a:b0,platform:Linux,\r\n"
		+ "   \n"
		+ ",a:b1\n"
		+ "xinput,Tagged Pad\n"
		+ GuidTwo + ",Second Pad,b:b1";
	EXPECT_TRUE(add(text));
	EXPECT_TRUE(capture.contains(TraceLevel::Info, "Added 3 gamepad mappings from test"));
	EXPECT_TRUE(capture.contains(TraceLevel::Error, "Invalid mapping string \",a:b1\""));
	EXPECT_EQ(capture.count(TraceLevel::Error), 1u);
	// Three were added but the table grows by two, because "xinput" was there already.
	EXPECT_EQ(JoyMapping::GetMappings().size(), builtIn + 2);

	// "xinput" with no bindings replaces the built-in XInput entry in place.
	const MappedJoystick* tagged = find("Tagged Pad");
	ASSERT_NE(tagged, nullptr);
	EXPECT_EQ(tagged->guid, JoystickGuid::Xinput());
	EXPECT_TRUE(isInitial(tagged->bindings));
	EXPECT_EQ(find("XInput Controller"), nullptr);

	// The same GUID again replaces the older entry, name and bindings included, and counts.
	capture.clear();
	EXPECT_TRUE(add(std::string(GuidOne) + ",New Pad,b:b1", ""));
	EXPECT_TRUE(capture.contains(TraceLevel::Info, "Added 1 gamepad mappings"));
	EXPECT_EQ(JoyMapping::GetMappings().size(), builtIn + 2);
	EXPECT_EQ(find("Old Pad"), nullptr);
	const MappedJoystick* replaced = find("New Pad");
	ASSERT_NE(replaced, nullptr);
	// Button 0 was bound by the old entry; that it is unbound now shows that the entry was
	// replaced whole and not merged.
	EXPECT_EQ(replaced->bindings.buttons[0], ButtonName::Unknown);
	EXPECT_EQ(replaced->bindings.buttons[1], ButtonName::B);
}

TEST_F(JoyMappingTest, ManyDistinctGuidsAreAllKept)
{
	std::string text;
	// 32 hexadecimal digits and the terminating zero.
	char guid[33];
	for (int i = 0; i < 20000; i++) {
		// Starts from 1, since number 0 would give the zero GUID, which also stands for a GUID
		// that did not parse.
		std::snprintf(guid, sizeof(guid), "%032x", i + 1);
		text += std::string(guid) + ",Pad " + std::to_string(i) + ",a:b0\n";
	}
	const std::size_t before = JoyMapping::GetMappings().size();
	EXPECT_TRUE(add(text));
	EXPECT_EQ(JoyMapping::GetMappings().size(), before + 20000);
	// Every line now meets its own earlier entry. Replacing counts as adding, so the call still
	// succeeds while the size stays the same.
	EXPECT_TRUE(add(text));
	EXPECT_EQ(JoyMapping::GetMappings().size(), before + 20000);
}

TEST_F(JoyMappingTest, InitLoadsTheBuiltInTableTheVariableAndPresentPads)
{
	EXPECT_EQ(JoyMapping::GetMappings().size(), builtInCount());
	EXPECT_NE(find("XInput Controller"), nullptr);

	// Both pads are plugged in without a connection event, so they get a mapping only if Init()
	// looks for them.
	manager.plug(0, "Variable Pad", GuidThree);
	manager.plug(1, "Unknown Pad", GuidUnknown);
	// Three lines but two mappings: the first GuidTwo line is for another platform and is dropped,
	// and it must not stop the second one.
	const std::string config = std::string(GuidThree) + ",Variable Pad,a:b5\n" + GuidTwo + ",Other Pad,platform:Mac OS X\n" + GuidTwo + ",Second,b:b0";
	::setenv("SDL_GAMECONTROLLERCONFIG", config.c_str(), 1);
	::setenv("SDL_GAMECONTROLLER_ALLOW_STEAM_VIRTUAL_GAMEPAD", "1", 1);

	Testing::LogCapture capture;
	capture.clear();  // records logged before the capture existed may still arrive
	JoyMapping::Init(&manager);
	EXPECT_TRUE(capture.contains(TraceLevel::Info, "Added " + std::to_string(builtInCount()) + " internal gamepad mappings for current platform"));
	EXPECT_TRUE(capture.contains(TraceLevel::Info, "Added 2 gamepad mappings from SDL_GAMECONTROLLERCONFIG variable"));
	EXPECT_TRUE(capture.contains(TraceLevel::Info, "Steam Input detected"));
	EXPECT_EQ(JoyMapping::GetMappings().size(), builtInCount() + 2);

	ASSERT_TRUE(JoyMapping::GetActiveMapping(0)->isValid);
	EXPECT_EQ(JoyMapping::GetActiveMapping(0)->bindings.buttons[5], ButtonName::A);
	ASSERT_TRUE(JoyMapping::GetActiveMapping(1)->isValid);  // the XInput fallback
	// The fallback entry binds dpup to h0.1, which is slot 0 of the hat.
	EXPECT_EQ(JoyMapping::GetActiveMapping(1)->bindings.hatButtons[0], ButtonName::DPadUp);
	EXPECT_FALSE(JoyMapping::GetActiveMapping(2)->isValid);

	// Starting over does not keep what the first run added.
	::unsetenv("SDL_GAMECONTROLLERCONFIG");
	// The pads are still plugged in and the variable is gone, so the table must be back to the
	// built-in lines alone.
	JoyMapping::Init(&manager);
	EXPECT_EQ(JoyMapping::GetMappings().size(), builtInCount());
}

TEST_F(JoyMappingTest, TheVariableAndFilesOverrideBuiltInDevices)
{
	// A device of SDL's database, then the same GUID from the variable and from a file: the later
	// source replaces the entry in place, and a pad of that GUID gets the replacement.
	const auto table = Vorn::Implementation::GetBuiltInJoyMappings();
	// The last two entries are the tagged ones, so with more than two the first is an ordinary
	// device.
	ASSERT_GT(table.size(), 2u);
	const std::string line(table[0].data(), table[0].size());
	const std::string guid = line.substr(0, line.find(','));
	// Makes sure that the line starts with a full GUID of 32 digits and not with a tag such as
	// "xinput".
	ASSERT_EQ(guid.size(), 32u) << line;
	EXPECT_EQ(JoyMapping::GetMappings()[0].guid, JoystickGuid::FromString(view(guid)));

	::setenv("SDL_GAMECONTROLLERCONFIG", (guid + ",Variable Entry,a:b7").c_str(), 1);
	JoyMapping::Init(&manager);
	EXPECT_EQ(JoyMapping::GetMappings().size(), builtInCount());
	EXPECT_STREQ(JoyMapping::GetMappings()[0].name, "Variable Entry");
	// The pad's name matches no entry here, so only its GUID can lead to the replacement.
	ASSERT_TRUE(connect(0, "Some Device", guid.c_str()));
	EXPECT_EQ(JoyMapping::GetActiveMapping(0)->bindings.buttons[7], ButtonName::A);

	Testing::TempDir dir;
	const std::string path = dir.file("gamecontrollerdb.txt");
	ASSERT_TRUE(Testing::WriteFile(path, guid + ",File Entry,a:b9,platform:Linux,\n"));
	JoyMapping::AddMappingsFromFile(view(path));
	EXPECT_EQ(JoyMapping::GetMappings().size(), builtInCount());
	EXPECT_STREQ(JoyMapping::GetMappings()[0].name, "File Entry");
	// The pad was not connected again: reading the file gives pads already present their mapping
	// anew, so a moves from button 7 to button 9.
	EXPECT_EQ(JoyMapping::GetActiveMapping(0)->bindings.buttons[9], ButtonName::A);

	// The tagged entries are there, "xinput" before "hidapi", which comes last.
	const auto mappings = JoyMapping::GetMappings();
	// The tags have GUID values of their own, which FromString yields from the words, so they are
	// compared like any other GUID.
	EXPECT_EQ(mappings[mappings.size() - 1].guid, JoystickGuid::FromString("hidapi"));
	EXPECT_STREQ(mappings[mappings.size() - 1].name, "*");
	EXPECT_EQ(mappings[mappings.size() - 2].guid, JoystickGuid::FromString("xinput"));
	EXPECT_STREQ(mappings[mappings.size() - 2].name, "XInput Controller");
}

TEST_F(JoyMappingTest, InitWithoutInputManagerStillLoadsMappings)
{
	Testing::LogCapture capture;
	capture.clear();  // records logged before the capture existed may still arrive
	// The assertion is logged and Init() carries on, so the mappings are usable before there is a
	// manager.
	JoyMapping::Init(nullptr);
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "inputManager != nullptr"));
	EXPECT_EQ(JoyMapping::GetMappings().size(), builtInCount());
	JoyConnectionEvent event;
	// Without a manager nobody can tell the pad's name or GUID, so the connection is refused.
	EXPECT_FALSE(JoyMapping::OnJoyConnected(event));
}

TEST_F(JoyMappingTest, MappingFilesAreReadWithinTheirSizeLimit)
{
	Testing::TempDir dir;
	ASSERT_TRUE(connect(0, "File Pad", GuidOne));  // XInput until the file names it

	const std::string path = dir.file("gamecontrollerdb.txt");
	ASSERT_TRUE(Testing::WriteFile(path, std::string(GuidOne) + ",File Pad Entry,a:b9,platform:Linux,\n" + GuidTwo + ",Elsewhere,platform:Windows,\n"));
	Testing::LogCapture capture;
	capture.clear();  // records logged before the capture existed may still arrive
	JoyMapping::AddMappingsFromFile(view(path));
	// The file has two entries, but the one for Windows is dropped and not counted.
	EXPECT_TRUE(capture.contains(TraceLevel::Info, "Added 1 gamepad mappings from file \"" + path + "\""));
	// The connected pad picks up its new entry.
	EXPECT_TRUE(capture.contains(TraceLevel::Info,
		"Gamepad mapping found for \"File Pad\" [03000000aa110000bb01000001000000] (0), also known as \"File Pad Entry\""));
	EXPECT_EQ(JoyMapping::GetActiveMapping(0)->bindings.buttons[9], ButtonName::A);

	struct Case
	{
		const char* name;
		std::size_t size;   // 0: the file is not created
	};
	const std::size_t limit = std::size_t(JoyMapping::MaxFileSize);
	for (const Case& c : {Case{"missing.txt", 0}, Case{"empty.txt", 1}, Case{"over.txt", limit + 1}}) {
		SCOPED_TRACE(c.name);
		const std::string file = dir.file(c.name);
		// Size 1 is only a marker for a file that exists and has no bytes; it does not mean one
		// byte.
		if (c.size == 1) {
			ASSERT_TRUE(Testing::WriteFile(file, ""));
		} else if (c.size > 1) {
			ASSERT_TRUE(Testing::WriteFile(file, std::string(GuidThree) + ",Too Big,a:b0\n"));
			// truncate() lengthens the file with zero bytes to one past the limit. The valid line
			// at its start would be added if the file were read at all.
			ASSERT_EQ(::truncate(file.c_str(), off_t(c.size)), 0);
		}
		capture.clear();
		const std::size_t before = JoyMapping::GetMappings().size();
		JoyMapping::AddMappingsFromFile(view(file));
		EXPECT_EQ(JoyMapping::GetMappings().size(), before);
		// Not even a summary for 0 mappings may appear: these files are turned away before any
		// line is looked at.
		EXPECT_FALSE(capture.contains("gamepad mappings"));
	}

	// Exactly at the limit the file is still read.
	const std::string atLimit = dir.file("limit.txt");
	std::string content = std::string(GuidThree) + ",At Limit,a:b0\n";
	// Spaces fill the file up to exactly MaxFileSize. They form a blank last line, which is
	// skipped, so only the entry counts.
	content.resize(limit, ' ');
	ASSERT_TRUE(Testing::WriteFile(atLimit, content));
	JoyMapping::AddMappingsFromFile(view(atLimit));
	EXPECT_NE(find("At Limit"), nullptr);
}

TEST_F(JoyMappingTest, ConnectionPicksByGuidThenNameThenXInput)
{
	// The last GUID field is 41 characters long, so it does not parse and its entry is stored with
	// the zero GUID. That sets the trap for the pad without a GUID further down.
	ASSERT_TRUE(add(std::string(GuidOne) + ",Entry One,a:b1\n" + GuidTwo + ",Named Pad,a:b2\n"
		+ "03000000de280000ff11000001000000abcdefghi,Odd GUID Pad,a:b3"));

	Testing::LogCapture capture;
	capture.clear();  // records logged before the capture existed may still arrive
	// No entry is called "Some Pad", so the match is by GUID, and the message adds the entry's
	// differing name.
	EXPECT_TRUE(connect(0, "Some Pad", GuidOne));
	EXPECT_TRUE(capture.contains(TraceLevel::Info,
		"Gamepad mapping found for \"Some Pad\" [03000000aa110000bb01000001000000] (0), also known as \"Entry One\""));
	EXPECT_EQ(JoyMapping::GetActiveMapping(0)->bindings.buttons[1], ButtonName::A);

	// The GUID is unknown, so the name decides, and the pad gets the entry of GuidTwo with a on
	// button 2.
	EXPECT_TRUE(connect(1, "Named Pad", GuidUnknown));
	EXPECT_TRUE(capture.contains(TraceLevel::Info, "Gamepad mapping found for \"Named Pad\" [03000000ffee0000ddcc000001000000] (1)"));
	EXPECT_EQ(JoyMapping::GetActiveMapping(1)->bindings.buttons[2], ButtonName::A);

	// A pad without a GUID never matches an entry whose GUID field did not parse.
	EXPECT_TRUE(connect(2, "Nameless", "none"));
	EXPECT_TRUE(capture.contains(TraceLevel::Info,
		"Gamepad mapping not found for \"Nameless\" [00000000000000000000000000000000] (2), using XInput mapping"));
	// Comparing zero GUIDs would have picked the odd entry, with a on button 3. Here a is on 0 and
	// y on 3, as in the XInput entry.
	EXPECT_EQ(JoyMapping::GetActiveMapping(2)->bindings.buttons[0], ButtonName::A);
	EXPECT_EQ(JoyMapping::GetActiveMapping(2)->bindings.buttons[3], ButtonName::Y);

	capture.clear();
	// Only indexes 0 to 5 can be mapped, so the seventh pad is refused although its GUID has an
	// entry.
	EXPECT_FALSE(connect(6, "Seventh Pad", GuidOne));
	EXPECT_TRUE(capture.contains(TraceLevel::Warning, "Maximum number of gamepads reached, skipping newly connected (6)"));
	EXPECT_FALSE(capture.contains("Gamepad mapping"));
}

TEST_F(JoyMappingTest, DevicesThatAreNoGamepadsGetNothingAndNoMessage)
{
	const char* names[] = {
		"USB KEYBOARD",
		"Logitech Gaming Mouse G502",
		"Razer Razer DeathAdder Essential",
		"SynPS/2 Synaptics TouchPad",
		"VMware Virtual USB Mouse",
	};
	for (const char* name : names) {
		SCOPED_TRACE(name);
		Testing::LogCapture capture;
		capture.clear();  // records logged before the capture existed may still arrive
		// With an unknown GUID, a gamepad would get the XInput fallback here; the name alone keeps
		// these devices from it.
		EXPECT_FALSE(connect(0, name, GuidUnknown));
		EXPECT_FALSE(JoyMapping::GetActiveMapping(0)->isValid);
		EXPECT_FALSE(capture.contains("Gamepad mapping"));
		EXPECT_EQ(capture.count(TraceLevel::Warning), 0u);
	}
	// "razer " alone does not make a device a mouse.
	EXPECT_TRUE(connect(0, "Razer Wolverine", GuidUnknown));
}

TEST_F(JoyMappingTest, ButtonsAndButtonAxesTranslate)
{
	ASSERT_TRUE(add(std::string(GuidOne) + ",Pad,a:b0,lefttrigger:b6,-lefty:b7,b:b33"));
	ASSERT_TRUE(connect(0, "Pad", GuidOne));
	handler.events.clear();

	// Buttons 6 and 7 drive axes: pressing sends the stored value, 1 or -1, and releasing sends 0.
	// Button 33, the last one, is never released, so b must still be held afterwards.
	press(0, 0);
	press(0, 6);
	press(0, 7);
	press(0, 33);
	release(0, 6);
	release(0, 0);
	release(0, 7);
	EXPECT_EQ(handler.events, (Events{"press 0 a", "axis 0 lefttrigger 1", "axis 0 lefty -1", "press 0 b", "axis 0 lefttrigger 0",
		"release 0 a", "axis 0 lefty 0"}));
	EXPECT_TRUE(JoyMapping::GetMappedState(0)->pressedButtons[int(ButtonName::B)]);
	EXPECT_FALSE(JoyMapping::GetMappedState(0)->pressedButtons[int(ButtonName::A)]);

	// Nothing is translated for unbound or impossible buttons, other indexes or without a handler.
	handler.events.clear();
	press(0, 1);
	// 34 is the first number past the button table.
	press(0, 34);
	press(0, -1);
	press(-1, 0);
	press(1, 0);   // no mapping in slot 1
	press(6, 0);
	// Button 0 is bound and would report a press, so only the missing handler keeps the list
	// empty.
	IInputManager::SetHandler(nullptr);
	press(0, 0);
	IInputManager::SetHandler(&handler);
	EXPECT_TRUE(handler.events.empty());
}

TEST_F(JoyMappingTest, HatDirectionsTranslateInOrder)
{
	// Two directions become buttons and the left one half of an axis, so a single hat produces
	// both kinds of notification.
	ASSERT_TRUE(add(std::string(GuidOne) + ",Pad,dpup:h0.1,dpright:h0.2,-leftx:h0.8"));
	ASSERT_TRUE(connect(0, "Pad", GuidOne));
	handler.events.clear();

	hat(0, HatState::UP);
	hat(0, HatState::UP);                  // unchanged: nothing
	hat(0, HatState::RIGHT_DOWN);          // up off, right on; down has no binding
	hat(0, HatState::LEFT);
	hat(0, HatState::CENTERED);
	hat(0, HatState::UP, 1);               // only hat 0 is translated
	// Moving to the left releases dpright before the axis goes to -1, and centring the hat brings
	// the axis back to 0.
	EXPECT_EQ(handler.events, (Events{"press 0 dpup", "release 0 dpup", "press 0 dpright", "release 0 dpright", "axis 0 leftx -1",
		"axis 0 leftx 0"}));
	// The event of hat 1 came last with UP; had it been stored, the state would not be 0.
	EXPECT_EQ(JoyMapping::GetMappedState(0)->lastHatState, 0);
}

TEST_F(JoyMappingTest, AxesMapThroughTheirRangesAndHalfButtons)
{
	ASSERT_TRUE(add(std::string(GuidOne) + ",Pad,leftx:a0,lefttrigger:a1,-lefty:a2,+lefty:a2,righty:a3~,a:+a4,b:-a4,rightx:+a5"));
	ASSERT_TRUE(connect(0, "Pad", GuidOne));
	handler.events.clear();

	// The trigger on axis 1 maps -1, 0 and 1 to 0, 0.5 and 1. The two halves on axis 2 act as one
	// whole axis, so -0.25 passes unchanged, and the tilde on axis 3 turns 0.5 into -0.5. On axis
	// 5 the input 0 to 1 is spread over -1 to 1: -0.5 is clamped to 0 and gives -1, and 2 is
	// clamped to 1 and gives 1.
	axis(0, 0, 0.5f);
	axis(0, 1, -1.0f);
	axis(0, 1, 0.0f);
	axis(0, 1, 1.0f);
	axis(0, 2, -0.25f);
	axis(0, 3, 0.5f);
	axis(0, 5, -0.5f);      // below the input range of +a5: clamped to its start
	axis(0, 5, 2.0f);       // above it
	EXPECT_EQ(handler.events, (Events{"axis 0 leftx 0.5", "axis 0 lefttrigger 0", "axis 0 lefttrigger 0.5", "axis 0 lefttrigger 1",
		"axis 0 lefty -0.25", "axis 0 righty -0.5", "axis 0 rightx -1", "axis 0 rightx 1"}));

	// The half buttons follow the raw value and report changes only.
	handler.events.clear();
	// 0.5 presses a, 0.6 changes nothing and 0.1 releases it. Then -0.4 presses b. The jump to 1
	// changes both, and the press of a is reported before the release of b. Axis 10 lies past the
	// table and is ignored.
	axis(0, 4, 0.5f);
	axis(0, 4, 0.6f);
	axis(0, 4, 0.1f);
	axis(0, 4, -0.4f);
	axis(0, 4, 1.0f);
	axis(0, 10, 1.0f);
	EXPECT_EQ(handler.events, (Events{"press 0 a", "release 0 a", "press 0 b", "press 0 a", "release 0 b"}));
	// The last value sent for the trigger is remembered while other axes move.
	EXPECT_FLOAT_EQ(JoyMapping::GetMappedState(0)->axesValues[int(AxisName::LeftTrigger)], 1.0f);
}

TEST_F(JoyMappingTest, DisconnectionMovesHigherSlotsDown)
{
	ASSERT_TRUE(add(std::string(GuidOne) + ",One,a:b1\n" + GuidTwo + ",Two,a:b2\n" + GuidThree + ",Three,a:b3"));
	ASSERT_TRUE(connect(0, "One", GuidOne));
	ASSERT_TRUE(connect(1, "Two", GuidTwo));
	ASSERT_TRUE(connect(2, "Three", GuidThree));

	// Pad Three drops from index 2 to 1 and takes its mapping along, which leaves index 2 without
	// one.
	disconnect(1);
	EXPECT_EQ(JoyMapping::GetActiveMapping(0)->bindings.buttons[1], ButtonName::A);
	ASSERT_TRUE(JoyMapping::GetActiveMapping(1)->isValid);
	EXPECT_EQ(JoyMapping::GetActiveMapping(1)->bindings.buttons[3], ButtonName::A);
	EXPECT_FALSE(JoyMapping::GetActiveMapping(2)->isValid);

	// Indexes above the mapped ones change nothing.
	JoyConnectionEvent high;
	high.joyId = 9;
	JoyMapping::OnJoyDisconnected(high);
	EXPECT_TRUE(JoyMapping::GetActiveMapping(1)->isValid);
}

TEST_F(JoyMappingTest, DisconnectionReleasesWhatShiftedPadsHeld)
{
	// All three pads share one mapping, so the events differ only by index and by what each pad
	// held.
	ASSERT_TRUE(add(std::string(GuidOne) + ",Pad,a:b0,dpup:h0.1,lefttrigger:a2"));
	for (int i = 0; i < 3; i++) {
		ASSERT_TRUE(connect(i, "Pad", GuidOne));
	}
	// Pad 1 holds up on its hat; pad 2 holds a, its trigger and up.
	hat(1, HatState::UP);
	press(2, 0);
	axis(2, 2, 1.0f);
	hat(2, HatState::UP);
	handler.events.clear();

	// Index 1 lets go of up. Index 2 lets go of a and up before the trigger returns to 0, although
	// the trigger moved before the hat did: buttons are released first, then axes. Index 0 is
	// below the removed pad and reports nothing.
	disconnect(1);
	// Every index that now names another pad lets go of what the old one held.
	EXPECT_EQ(handler.events, (Events{"release 1 dpup", "release 2 a", "release 2 dpup", "axis 2 lefttrigger 0"}));
	for (int i = 1; i < JoyMapping::MaxMappedJoysticks; i++) {
		const JoyMapping::MappedJoystickState* state = JoyMapping::GetMappedState(i);
		EXPECT_EQ(state->lastHatState, 0) << i;
		for (bool pressed : state->pressedButtons) {
			EXPECT_FALSE(pressed) << i;
		}
	}

	// The pad that moved to index 1 lets go of the hat and presses it again: both reach the game,
	// although index 1's previous pad had left the same direction held.
	handler.events.clear();
	// The state was cleared to 0, so centring the hat is no change and gives no event; only the
	// press that follows does.
	hat(1, HatState::CENTERED);
	hat(1, HatState::UP);
	EXPECT_EQ(handler.events, (Events{"press 1 dpup"}));

	// Clearing an index outside 0-5 does nothing, although pads 0 and 1 hold something.
	press(0, 0);
	handler.events.clear();
	JoyMapping::ClearMappedState(-1);
	JoyMapping::ClearMappedState(6);
	EXPECT_TRUE(handler.events.empty());
	EXPECT_TRUE(JoyMapping::GetMappedState(0)->pressedButtons[int(ButtonName::A)]);
	EXPECT_EQ(JoyMapping::GetMappedState(1)->lastHatState, HatState::UP);
}

TEST_F(JoyMappingTest, APadMovingIntoTheLastSlotGetsItsMapping)
{
	ASSERT_TRUE(add(std::string(GuidOne) + ",One,a:b1\n" + GuidTwo + ",Seventh,a:b7"));
	for (int i = 0; i < 6; i++) {
		ASSERT_TRUE(connect(i, "One", GuidOne));
	}
	// The manager holds this pad in slot 6 all the same; only JoyMapping has no room for it.
	EXPECT_FALSE(connect(6, "Seventh", GuidTwo));

	// The seventh pad slides into index 5. It never had a mapping that could be moved down, so one
	// must be looked up now; a on button 7 instead of 1 shows that it is the pad's own.
	disconnect(0);
	ASSERT_TRUE(JoyMapping::GetActiveMapping(5)->isValid);
	EXPECT_EQ(JoyMapping::GetActiveMapping(5)->bindings.buttons[7], ButtonName::A);
}

TEST_F(JoyMappingTest, ADestroyedInputManagerIsNeverAskedAgain)
{
	// The manager's destructor detaches it; a mapping file read afterwards must not reach it.
	auto gone = std::make_unique<FakeInputManager>();
	gone->plug(0, "Gone Pad", GuidOne);
	JoyMapping::Init(gone.get());
	// This must come before the object is destroyed, because JoyMapping keeps only a pointer. The
	// fake does not detach itself, so the test does it.
	JoyMapping::Detach(gone.get());
	gone.reset();

	Testing::TempDir dir;
	const std::string path = dir.file("gamecontrollerdb.txt");
	ASSERT_TRUE(Testing::WriteFile(path, std::string(GuidTwo) + ",Late Entry,a:b0,platform:Linux,\n"));
	// Reading a file also refreshes the mappings of present pads, which would ask the manager. The
	// entry must still be added when there is none.
	JoyMapping::AddMappingsFromFile(view(path));
	EXPECT_NE(find("Late Entry"), nullptr);

	// Detaching another manager leaves the current one in place.
	JoyMapping::Init(&manager);
	FakeInputManager other;
	// Only the manager in use can be detached, so the connection below still finds its pad through
	// the fixture's manager.
	JoyMapping::Detach(&other);
	ASSERT_TRUE(connect(1, "Still Asked", GuidOne));
}
