#pragma once

#include "Shared/Containers/String.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/Core/MenuSection.h"

#include <cstdint>

namespace Zelk2::UI::Menu
{
	/**
		"Input Diagnostics": the name, identity, mapped state and raw state of one connected gamepad,
		chosen with Left and Right. Only the keyboard drives the menu here, since the gamepads' buttons
		are what is shown; Back and Start held together on any gamepad leave. Changes nothing.
		Main thread.
	*/
	class InputDiagnosticsSection : public MenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0xE4B8A1057F3D9C26ull, MenuSection)

		InputDiagnosticsSection();
		~InputDiagnosticsSection() override;

		void OnShow(IMenuContainer* root) override;
		void OnUpdate(float timeMult) override;
		void OnDraw(Canvas* canvas) override;
		void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize) override;
		/** The keyboard only. */
		NavigationFlags GetNavigationFlags() override;

		/** "GUID: ..." of joystick slot `joyId`, with " (similar mapping)" or " (no mapping)" when the mapping database lacks its identity. */
		static Haxel::Containers::String FormatGuidLine(std::int32_t joyId);

		std::int32_t GetPadCount() const noexcept
		{
			return _padCount;
		}
		std::int32_t GetSelectedPad() const noexcept
		{
			return _selectedPad;
		}

	private:
		/** Sound and leave. */
		void Leave();
		/** Sound and the previous (-1) or next (+1) gamepad, wrapping. */
		void Step(std::int32_t direction);

		std::int32_t _padCount;
		std::int32_t _selectedPad;
		float _animTime;
	};
}
