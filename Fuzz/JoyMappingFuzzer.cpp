// Adds arbitrary bytes as gamepad mapping text, both as lines (as from SDL_GAMECONTROLLERCONFIG)
// and as a "gamecontrollerdb.txt" file, then connects a pad that matches the first mapping and
// drives every physical button, hat direction and axis through the translation. Any crash,
// sanitizer report, leak, hang or runaway allocation is a fault of the mapping.

#include "Support/FuzzSupport.h"

#include <Shared/Containers/String.h>
#include <Vorn/Input/IInputEventHandler.h>
#include <Vorn/Input/IInputManager.h>
#include <Vorn/Input/InputEvents.h>
#include <Vorn/Input/JoyMapping.h>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

using namespace Vorn;

namespace
{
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

	/** One pad at index 0 whose GUID is set per input; no other device. */
	class OnePadInputManager : public IInputManager
	{
	public:
		JoystickGuid guid;
		bool present = false;

		const MouseState& mouseState() override { return _mouse; }
		const KeyboardState& keyboardState() const override { return _keyboard; }
		Haxel::Containers::String getClipboardText() const override { return {}; }
		bool setClipboardText(Haxel::Containers::StringView) override { return false; }
		Haxel::Containers::StringView getKeyName(KeySym) const override { return {}; }
		bool isJoyPresent(int joyId) const override { return present && joyId == 0; }
		const char* joyName(int joyId) const override { return isJoyPresent(joyId) ? "Fuzz Pad" : nullptr; }
		JoystickGuid joyGuid(int joyId) const override { return isJoyPresent(joyId) ? guid : JoystickGuid{}; }
		int joyNumButtons(int joyId) const override { return isJoyPresent(joyId) ? 40 : -1; }
		int joyNumHats(int joyId) const override { return isJoyPresent(joyId) ? 1 : -1; }
		int joyNumAxes(int joyId) const override { return isJoyPresent(joyId) ? 12 : -1; }
		const JoystickState& joystickState(int) const override { return _joystick; }
		bool joystickRumble(int, float, float, std::uint32_t) override { return false; }
		bool joystickRumbleTriggers(int, float, float, std::uint32_t) override { return false; }
		void setCursorMode(Cursor) override {}

	private:
		NoMouseState _mouse;
		NoKeyboardState _keyboard;
		NoJoystickState _joystick;
	};

	/** Receives the mapped notifications; the base class ignores them. */
	class Handler : public IInputEventHandler
	{
	};

	void driveEveryInput()
	{
		JoyConnectionEvent connection;
		connection.joyId = 0;
		if (!JoyMapping::OnJoyConnected(connection)) {
			return;
		}
		for (std::int32_t button = 0; button < 36; button++) {
			JoyMapping::OnJoyButtonPressed(JoyButtonEvent{0, button});
			JoyMapping::OnJoyButtonReleased(JoyButtonEvent{0, button});
		}
		for (std::uint8_t state : {1, 3, 2, 6, 4, 12, 8, 9, 15, 0}) {
			JoyMapping::OnJoyHatMoved(JoyHatEvent{0, 0, state});
		}
		for (std::int32_t axis = 0; axis < 11; axis++) {
			for (float value : {-1.0f, -0.5f, 0.0f, 0.39f, 0.41f, 1.0f, 0.0f}) {
				JoyMapping::OnJoyAxisMoved(JoyAxisEvent{0, axis, value});
			}
		}
		JoyMapping::OnJoyDisconnected(connection);
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	static OnePadInputManager manager;
	static Handler handler;
	IInputManager::SetHandler(&handler);

	// Start over from an empty database, so that inputs do not pile up.
	manager.present = false;
	JoyMapping::Init(&manager);

	const Haxel::Containers::StringView text(reinterpret_cast<const char*>(data), size);
	if (size != 0 && (data[0] & 1) != 0) {
		const std::string path = Fuzzing::WriteTemporaryFile("JoyMappingFuzzer.txt", data, size);
		if (!path.empty()) {
			JoyMapping::AddMappingsFromFile(Haxel::Containers::StringView(path.data(), path.size()));
			::unlink(path.c_str());
		}
	} else {
		JoyMapping::AddMappingsFromStringInternal(text, "fuzz");
	}

	const auto mappings = JoyMapping::GetMappings();
	if (!mappings.empty()) {
		manager.guid = mappings[0].guid;
		manager.present = true;
		driveEveryInput();
		manager.present = false;
	}
	return 0;
}
