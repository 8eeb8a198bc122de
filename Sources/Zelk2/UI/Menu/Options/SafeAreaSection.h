#pragma once

#include "Shared/Containers/String.h"
#include "Vorn/Base/TypeId.h"
#include "Vorn/Primitives/Vector2.h"
#include "Vorn/Primitives/Vector4.h"
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"

namespace Zelk2::UI::Menu
{
	/**
		"Safe Area": the four margins the HUD and the menus keep clear, edited with Left and Right (with
		key repeat) or by dragging an edge with a finger, over a live preview of the whole view. The
		file is written and the menu laid out again when the section goes, if anything changed.
		Main thread.
	*/
	class SafeAreaSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x7B05E3A9D16C42F8ull, ScrollableMenuSection)

		SafeAreaSection();
		/** Writes the preferences and has the container lay itself out again when something changed. */
		~SafeAreaSection() override;

		void OnShow(IMenuContainer* root) override;
		/** The held direction's repeat, then Menu or the list. */
		void OnUpdate(float timeMult) override;
		/** The tint outside the safe rectangle, the list, the frame, the marks and the edited edge. */
		void OnDraw(Canvas* canvas) override;
		/** A finger near an edge drags it; everything else goes to the list. */
		void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize) override;

		/** (left, top, right, bottom) of the safe rectangle in a view of `viewSize`. */
		static Vorn::Vector4f ComputeSafeRect(const Vorn::Vector2i& viewSize) noexcept;
		/** "None", or "{}.{}% ({} px)" of margin `margin` (0 left, 1 top, 2 right, 3 bottom) in a view of `viewSize`. */
		static Haxel::Containers::String FormatMarginText(std::int32_t margin, const Vorn::Vector2i& viewSize);

		/** The edge edited now: the dragged one, else the selected margin row; -1 for none. */
		std::int32_t GetCurrentEdge() const noexcept;
		bool IsDirty() const noexcept
		{
			return _isDirty;
		}

	private:
		/** A 1-pixel frame inside (left, top)-(right, bottom) at depth 800. */
		void DrawOutline(const Vorn::Vector4f& rect, const Vorn::Colorf& color);
		/** Margin `margin` moved by `delta`, clamped; marks the section changed when it moved. */
		void ChangeMargin(std::int32_t margin, std::int32_t delta);

		bool _isDirty;
		float _animationTime;
		std::int32_t _activeEdge;
		std::int32_t _activePointerId;
		/** The time until the next repeated step and how long the direction has been held. */
		Vorn::Vector2f _repeatTimer;
		Haxel::Containers::String _marginTexts[4];
	};
}
