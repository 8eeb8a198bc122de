#pragma once

// The engine's device-neutral input vocabulary: key codes, modifier bits, mouse buttons, cursor
// modes, and the records an input manager fills before it notifies the game.
//
// Ownership: the input manager owns one instance of every record and state for the whole run,
// refills it before each notification and passes it by const reference. A handler that wants to
// keep anything copies it.

#include "Vorn/Input/JoyMapping.h"

#include <cstdint>

namespace Vorn
{
	/**
		Engine key codes. The numbers are stored in the game's control bindings and never change:
		0 to 130 name keys, 228 stands for every key without a code. Each enumerator is the SDL key
		it stands for (without the SDLK_ prefix; digits N0 to N9, letters in capitals).
	*/
	enum class KeySym : std::int32_t
	{
		BACKSPACE = 0, TAB, RETURN, ESCAPE, SPACE,
		QUOTE = 5, PLUS, COMMA, MINUS, PERIOD, SLASH,
		N0 = 11, N1, N2, N3, N4, N5, N6, N7, N8, N9,
		SEMICOLON = 21, LEFTBRACKET, BACKSLASH, RIGHTBRACKET, BACKQUOTE,
		A = 26, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
		DELETE = 52,
		KP_0 = 53, KP_1, KP_2, KP_3, KP_4, KP_5, KP_6, KP_7, KP_8, KP_9,
		KP_PERIOD = 63, KP_DIVIDE, KP_MULTIPLY, KP_MINUS, KP_PLUS, KP_ENTER, KP_EQUALS,
		UP = 70, DOWN, RIGHT, LEFT,
		INSERT = 74, HOME, END, PAGEUP, PAGEDOWN,
		F1 = 79, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15,
		NUMLOCKCLEAR = 94, CAPSLOCK, SCROLLLOCK,
		RSHIFT = 97, LSHIFT, RCTRL, LCTRL, RALT, LALT,
		RGUI = 103, LGUI, PRINTSCREEN,
		PAUSE = 106, MENU,
		CLEAR = 108,
		EXCLAIM = 109, QUOTEDBL, HASH, DOLLAR, AMPERSAND, LEFTPAREN, RIGHTPAREN, ASTERISK, COLON,
		LESS, EQUALS, GREATER, QUESTION, AT, CARET, UNDERSCORE,
		MODE = 125, APPLICATION, HELP, SYSREQ, POWER, UNDO,

		/** Every key that has no code of its own. */
		UNKNOWN = 228,
	};

	/** Number of key codes that name a key (0 to KeySymCount - 1). */
	inline constexpr std::int32_t KeySymCount = 131;

	static_assert(std::int32_t(KeySym::UNDO) == KeySymCount - 1, "key codes are stored data");
	static_assert(std::int32_t(KeySym::CLEAR) == 108 && std::int32_t(KeySym::UNDERSCORE) == 124, "key codes are stored data");
	static_assert(sizeof(KeySym) == 4);

	/** Modifier bits of a keyboard event; the values are SDL's. */
	namespace KeyMod
	{
		enum : std::int32_t
		{
			NONE = 0,
			LSHIFT = 0x0001,
			RSHIFT = 0x0002,
			LCTRL = 0x0040,
			RCTRL = 0x0080,
			LALT = 0x0100,
			RALT = 0x0200,
			LSUPER = 0x0400,
			RSUPER = 0x0800,
			NUM = 0x1000,
			CAPS = 0x2000,
			MODE = 0x4000,

			SHIFT = LSHIFT | RSHIFT,
			CTRL = LCTRL | RCTRL,
			ALT = LALT | RALT,
			SUPER = LSUPER | RSUPER,

			/** The bits a keyboard event may carry: scroll lock (0x8000) and 0x0004-0x0020 are masked out. */
			Mask = 0x7FC3,
		};
	}

	enum class MouseButton : std::int16_t
	{
		Left = 0,
		Right = 1,
		Middle = 2,
		Fourth = 3,
		Fifth = 4,
	};

	enum class Cursor : std::int32_t
	{
		/** Visible. */
		Normal = 0,
		Hidden = 1,
		/** Hidden, and the mouse reports relative motion. */
		HiddenLocked = 2,
	};

	enum class TouchEventType : std::int32_t
	{
		/** The first finger went down. */
		Down = 0,
		/** The last finger went up. */
		Up = 1,
		Move = 2,
		/** A further finger went down. */
		PointerDown = 3,
		/** A finger went up while others stay. */
		PointerUp = 4,
	};

	/** Hat state bits (SDL's values); diagonals are the sums. */
	namespace HatState
	{
		enum : std::uint8_t
		{
			CENTERED = 0,
			UP = 1,
			RIGHT = 2,
			DOWN = 4,
			LEFT = 8,
			RIGHT_UP = RIGHT | UP,
			RIGHT_DOWN = RIGHT | DOWN,
			LEFT_UP = LEFT | UP,
			LEFT_DOWN = LEFT | DOWN,
		};
	}

	struct KeyboardEvent
	{
		/** SDL scancode of the physical key. */
		std::int32_t scancode = 0;
		KeySym sym = KeySym::UNKNOWN;
		/** KeyMod bits, always within KeyMod::Mask. */
		std::int32_t mod = 0;
	};

	struct TextInputEvent
	{
		/** One whole UTF-8 sequence; zero-terminated only when shorter than four bytes, so read `length` bytes. */
		char text[4] = {};
		/** 1 to 4. */
		std::int32_t length = 0;
	};

	/** The mouse as its input manager last saw it; each manager derives its own. */
	class MouseState
	{
	public:
		/** Window pixels, origin top left. */
		std::int32_t x = 0;
		std::int32_t y = 0;

		virtual bool isButtonDown(MouseButton button) const = 0;

	protected:
		MouseState() = default;
		MouseState(const MouseState&) = default;
		MouseState& operator=(const MouseState&) = default;
		~MouseState() = default;
	};

	struct MouseEvent
	{
		std::int32_t x = 0;
		std::int32_t y = 0;
		MouseButton button = MouseButton::Left;
	};

	struct ScrollEvent
	{
		/** Wheel movement, fractional where the device reports it. */
		float x = 0.0f;
		float y = 0.0f;
	};

	struct TouchEvent
	{
		static constexpr std::int32_t MaxPointers = 10;

		struct Pointer
		{
			std::int32_t id = 0;
			/** Normalised to 0..1 of the window. */
			float x = 0.0f;
			float y = 0.0f;
			float pressure = 0.0f;
		};

		TouchEventType type = TouchEventType::Down;
		/** Fingers down after the event (at most MaxPointers are described). */
		std::int32_t count = 0;
		/** Id of the finger that caused the event. */
		std::int32_t actionIndex = -1;
		Pointer pointers[MaxPointers];
	};

	/** The keyboard as its input manager sees it; each manager derives its own. */
	class KeyboardState
	{
	public:
		virtual bool isKeyDown(KeySym key) const = 0;

	protected:
		KeyboardState() = default;
		KeyboardState(const KeyboardState&) = default;
		KeyboardState& operator=(const KeyboardState&) = default;
		~KeyboardState() = default;
	};

	/** One joystick's live state; each manager derives its own. Getters of an absent joystick give false, 0 and 0.0. */
	class JoystickState
	{
	public:
		virtual ~JoystickState() = default;
		virtual bool isButtonPressed(int buttonId) const = 0;
		/** HatState bits. */
		virtual std::uint8_t hatState(int hatId) const = 0;
		/** Normalised like JoyAxisEvent::value. */
		virtual float axisValue(int axisId) const = 0;

	protected:
		JoystickState() = default;
		JoystickState(const JoystickState&) = default;
		JoystickState& operator=(const JoystickState&) = default;
	};

	// joyId is the engine's joystick index 0-15; an event from a joystick the manager does not hold carries -1.

	struct JoyButtonEvent
	{
		std::int32_t joyId = 0;
		std::int32_t buttonId = 0;
	};

	struct JoyHatEvent
	{
		std::int32_t joyId = 0;
		std::int32_t hatId = 0;
		/** HatState bits. */
		std::uint8_t hatState = 0;
	};

	struct JoyAxisEvent
	{
		std::int32_t joyId = 0;
		std::int32_t axisId = 0;
		/** Raw axis value / 32767.0. */
		float value = 0.0f;
	};

	struct JoyConnectionEvent
	{
		std::int32_t joyId = 0;
	};

	/** A gamepad button of a mapped joystick (index 0-5 only). */
	struct JoyMappedButtonEvent
	{
		std::int32_t joyId = 0;
		JoyMapping::ButtonName buttonName = JoyMapping::ButtonName::Unknown;
	};

	/** A gamepad axis of a mapped joystick (index 0-5 only). */
	struct JoyMappedAxisEvent
	{
		std::int32_t joyId = 0;
		JoyMapping::AxisName axisName = JoyMapping::AxisName::Unknown;
		float value = 0.0f;
	};
}
