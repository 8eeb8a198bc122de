#pragma once

#include "Vorn/Input/IInputManager.h"

#include <SDL.h>

#include <cstdint>

namespace Vorn::Backends
{
	/** Keys held, from SDL's key array. */
	class SdlKeyboardState final : public KeyboardState
	{
	public:
		bool isKeyDown(KeySym key) const override;
	};

	/** The mouse: position and SDL's button mask. */
	class SdlMouseState final : public MouseState
	{
	public:
		std::uint32_t buttons = 0;

		bool isButtonDown(MouseButton button) const override;
	};

	/** One joystick slot's live state, asked of SDL; false, 0 and 0.0 without a joystick. */
	class SdlJoystickState final : public JoystickState
	{
	public:
		SDL_Joystick* handle = nullptr;

		bool isButtonPressed(int buttonId) const override;
		std::uint8_t hatState(int hatId) const override;
		float axisValue(int axisId) const override;
	};

	/**
		The input manager of windowed runs: SDL's keyboard, mouse, touch and joysticks. Created by
		start-up after the window exists; the run loop hands it every event it does not handle
		itself. Its state is process-wide (the class has no fields): the 16 joystick slots, whose
		index is the engine's joystick index, and one state object and event record of each kind.
		Slots stay dense from 0: a removed joystick's later ones move down by one, as SDL's device
		indexes do. Main thread only.
	*/
	class SdlInputManager final : public IInputManager
	{
	public:
		/** Opens the joysticks present and loads the gamepad mappings. */
		SdlInputManager();
		/** Closes the joysticks and SDL's joystick subsystem. */
		~SdlInputManager() override;

		SdlInputManager(const SdlInputManager&) = delete;
		SdlInputManager& operator=(const SdlInputManager&) = delete;

		/** Turns one SDL event into the engine's records and notifications; nothing happens while no handler is set. */
		static void parseEvent(const SDL_Event& event);
		/** The joystick added and removed events. */
		static void handleJoyDeviceEvent(const SDL_Event& event);

		/**
			The finger queries of touch events, with SDL's signatures. Tests put in their own, as
			SDL's synthetic touch events report no fingers; null restores SDL's.
		*/
		static void SetTouchQueries(int (*getNumTouchFingers)(SDL_TouchID touchId), SDL_Finger* (*getTouchFinger)(SDL_TouchID touchId, int index)) noexcept;

		const MouseState& mouseState() override;
		const KeyboardState& keyboardState() const override;
		Haxel::Containers::String getClipboardText() const override;
		bool setClipboardText(Haxel::Containers::StringView text) override;
		Haxel::Containers::StringView getKeyName(KeySym key) const override;
		bool isJoyPresent(int joyId) const override;
		const char* joyName(int joyId) const override;
		JoystickGuid joyGuid(int joyId) const override;
		int joyNumButtons(int joyId) const override;
		int joyNumHats(int joyId) const override;
		int joyNumAxes(int joyId) const override;
		const JoystickState& joystickState(int joyId) const override;
		bool joystickRumble(int joyId, float lowFrequency, float highFrequency, std::uint32_t durationMs) override;
		bool joystickRumbleTriggers(int joyId, float left, float right, std::uint32_t durationMs) override;
		void setCursorMode(Cursor mode) override;
	};
}
