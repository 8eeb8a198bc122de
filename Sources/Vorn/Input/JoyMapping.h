#pragma once

// Turns raw joysticks into standard gamepads. A database of mappings in the text format of SDL's
// game-controller mapping files ("GUID,name,a:b0,leftx:a0,dpup:h0.1,...") is filled from the
// built-in table, from SDL_GAMECONTROLLERCONFIG and from the game's "gamecontrollerdb.txt" files.
// When a joystick connects, the matching mapping is copied into one of six active slots; from then
// on its raw button, hat and axis events are translated into named gamepad buttons and axes that
// reach the game through the input handler's mapped-gamepad notifications.
//
// Everything is static state, used on the main thread only. The input manager calls Init() once
// after it opened the joysticks, the translation before it raises each raw joystick event, and
// OnJoyConnected() / OnJoyDisconnected() on device changes.

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Input/JoystickGuid.h"

#include <cstdint>

namespace Vorn
{
	class IInputEventHandler;
	class IInputManager;
	struct JoyAxisEvent;
	struct JoyButtonEvent;
	struct JoyConnectionEvent;
	struct JoyHatEvent;

	class JoyMapping
	{
		friend class IInputManager;

	public:
		/** Gamepad buttons; the lowercase names are the keys of the mapping text. */
		enum class ButtonName : std::int16_t
		{
			Unknown = -1,
			A = 0,				// a
			B,					// b
			X,					// x
			Y,					// y
			Back,				// back
			Guide,				// guide
			Start,				// start
			LeftStick,			// leftstick
			RightStick,			// rightstick
			LeftShoulder,		// leftshoulder
			RightShoulder,		// rightshoulder
			DPadUp,				// dpup
			DPadDown,			// dpdown
			DPadLeft,			// dpleft
			DPadRight,			// dpright
			Misc1,				// misc1
			Paddle1,			// paddle1
			Paddle2,			// paddle2
			Paddle3,			// paddle3
			Paddle4,			// paddle4
			Touchpad,			// touchpad
		};

		/** Gamepad axes; the lowercase names are the keys of the mapping text. */
		enum class AxisName : std::int16_t
		{
			Unknown = -1,
			LeftX = 0,			// leftx
			LeftY,				// lefty
			RightX,				// rightx
			RightY,				// righty
			LeftTrigger,		// lefttrigger
			RightTrigger,		// righttrigger
		};

		static constexpr std::int32_t ButtonNameCount = 21;
		static constexpr std::int32_t AxisNameCount = 6;
		/** Joystick indexes 0 to 5 are mapped; higher ones only raise raw events. */
		static constexpr std::int32_t MaxMappedJoysticks = 6;
		/** Physical axes 0-9 can be bound. */
		static constexpr std::int32_t MaxAxes = 10;
		/** Physical buttons 0-33 can be bound. */
		static constexpr std::int32_t MaxButtons = 34;
		/** Directions of hat 0: up, right, down, left. */
		static constexpr std::int32_t HatDirections = 4;
		/** Size of the name field, terminator included (names are cut at 63 characters). */
		static constexpr std::int32_t NameSize = 64;
		/** Larger mapping files are not read. */
		static constexpr std::int64_t MaxFileSize = 32 * 1024 * 1024;

		/** A physical axis: what it drives as a whole and through each half. */
		struct MappedAxis
		{
			AxisName name = AxisName::Unknown;
			/** Pressed while the raw value is at least 0.4. */
			ButtonName buttonPositive = ButtonName::Unknown;
			/** Pressed while the raw value is at most -0.4. */
			ButtonName buttonNegative = ButtonName::Unknown;
			float outputMin = -1.0f;
			float outputMax = 1.0f;
			float inputMin = -1.0f;
			float inputMax = 1.0f;
		};

		/** A physical button or hat direction that drives an axis to `value` while held. */
		struct MappedButtonAxis
		{
			AxisName name = AxisName::Unknown;
			float value = 0.0f;
		};

		/** Everything a mapping binds; what an active slot holds. */
		struct Bindings
		{
			MappedAxis axes[MaxAxes];
			MappedButtonAxis buttonAxes[MaxButtons];
			ButtonName buttons[MaxButtons] = {
				ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown,
				ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown,
				ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown,
				ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown,
				ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown,
				ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown,
				ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown,
			};
			/** Indexed by direction of hat 0: 0 up, 1 right, 2 down, 3 left. */
			ButtonName hatButtons[HatDirections] = { ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown, ButtonName::Unknown };
			MappedButtonAxis hatAxes[HatDirections];
		};

		/** One parsed mapping line. */
		struct MappedJoystick
		{
			JoystickGuid guid;
			/** Zero-terminated, at most 63 characters. */
			char name[NameSize] = {};
			Bindings bindings;
		};

		struct ActiveMapping
		{
			bool isValid = false;
			Bindings bindings;
		};

		/** What the translation last raised for one joystick index. */
		struct MappedJoystickState
		{
			bool pressedButtons[ButtonNameCount] = {};
			float axesValues[AxisNameCount] = {};
			/** HatState bits of hat 0. */
			std::uint8_t lastHatState = 0;
		};

		JoyMapping() = delete;

		/**
			Fills the database from the built-in table and SDL_GAMECONTROLLERCONFIG and maps the
			joysticks `inputManager` reports present. Called once by the input manager's creation;
			calling it again starts over from an empty database and empty slots.
		*/
		static void Init(const IInputManager* inputManager);
		/** Forgets `inputManager` when it is the one the mapping reports to; its destructor calls this. */
		static void Detach(const IInputManager* inputManager) noexcept;

		/** Adds or replaces the mappings of every valid line; true when at least one was added. */
		static bool AddMappingsFromStringInternal(Haxel::Containers::StringView text, Haxel::Containers::StringView sourceName);
		/** Adds the mappings of a file of 1 byte to 32 MiB, then maps connected pads again. */
		static void AddMappingsFromFile(Haxel::Containers::StringView path);
		/** Parses one line onto `mapping` (which the caller resets first); warnings and errors only when `log`. */
		[[nodiscard]] static bool ParseMappingFromString(Haxel::Containers::StringView line, MappedJoystick& mapping, bool log);

		/** Picks the mapping of a newly connected joystick; true when its slot is now valid. */
		static bool OnJoyConnected(const JoyConnectionEvent& event);
		/** Moves the slots above a removed joystick down by one, as the input manager moves its joysticks. */
		static void OnJoyDisconnected(const JoyConnectionEvent& event);

		// The translation: each raises the mapped notifications of one raw event.
		static void OnJoyButtonPressed(const JoyButtonEvent& event);
		static void OnJoyButtonReleased(const JoyButtonEvent& event);
		static void OnJoyHatMoved(const JoyHatEvent& event);
		static void OnJoyAxisMoved(const JoyAxisEvent& event);

		/**
			Releases everything the mapped state of `joyId` holds: raises a release for each pressed
			button and 0 for each axis not at 0, then forgets the last hat state. For a slot whose
			joystick changed, so that nothing it held stays pressed. Indexes outside 0-5 do nothing.
		*/
		static void ClearMappedState(std::int32_t joyId);

		/** The database in insertion order. */
		static Haxel::Containers::ArrayView<const MappedJoystick> GetMappings() noexcept;
		/** The slot of a joystick index; null outside 0-5. */
		static const ActiveMapping* GetActiveMapping(std::int32_t joyId) noexcept;
		/** The mapped state of a joystick index; null outside 0-5. */
		static const MappedJoystickState* GetMappedState(std::int32_t joyId) noexcept;

	private:
		/** Set through IInputManager::SetHandler(). */
		static void SetHandler(IInputEventHandler* handler) noexcept;
	};
}
