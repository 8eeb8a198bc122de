#pragma once

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/Core/MenuSection.h"

namespace Zelk2::UI::Menu
{
	/**
		Shows one message until the player confirms it with Menu, Fire or a touch at the top of the
		view; failed actions of the menus (a level change, a resume, a server start) report through
		it. It may open with a wipe from black. Main thread.
	*/
	class SimpleMessageSection : public MenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0xD9F1A6199D993E33ull, MenuSection)

		/** `progress` 0 opens with the wipe, 1 shows the message at once. */
		SimpleMessageSection(Haxel::Containers::StringView text, float progress);
		~SimpleMessageSection() override;

		void OnUpdate(float timeMult) override;
		void OnDraw(Canvas* canvas) override;
		/** The wipe, while it opens. */
		void OnDrawOverlay(Canvas* canvas) override;
		void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize) override;

		/** Puts a section with its own copy of `text` on top of `container`, opening with the wipe when `withWipe`. */
		static void Show(IMenuContainer* container, Haxel::Containers::StringView text, bool withWipe);

		Haxel::Containers::StringView GetText() const noexcept
		{
			return _text;
		}
		/** 0 to 1 while the wipe opens; 1 once shown. */
		float GetProgress() const noexcept
		{
			return _progress;
		}

	private:
		Haxel::Containers::String _text;
		float _progress;
	};
}
