#pragma once

// The question the main menu asks once, on the first start: the legacy way of playing or the
// reforged one.

#include "Shared/Containers/String.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"

#include <cstdint>

namespace Zelk2::UI::Menu
{
	class MenuCustomItem;

	/**
		Two entries, "Legacy" and "Reforged", under a welcome line and a paragraph. Moving between them
		previews the main menu's style without saving; choosing one sets the five Reforged preferences,
		saves them (which clears the first start) and leaves. Neither Menu nor a touch at the top
		leaves it. Main thread.
	*/
	class FirstRunSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x6F945D78C3117314ull, ScrollableMenuSection)

		/** What both entries' callbacks share: the choice and its texts. */
		struct ChoiceData
		{
			/** 0 Legacy, 1 Reforged. */
			std::uint8_t Value = 0;
			Haxel::Containers::String Caption;
			Haxel::Containers::String Description;
		};

		FirstRunSection();
		~FirstRunSection() override;

		/** Below the paragraph: (x, y + 96, w, h - 137), or (x, y + 74, w, h - 115) in a view lower than 300. */
		Vorn::Recti GetClipRectangle(const Vorn::Recti& contentBounds) override;
		/** Builds the two entries once, the current play style selected. */
		void OnShow(IMenuContainer* root) override;
		void OnDraw(Canvas* canvas) override;
		/** Does nothing: the question must be answered. */
		void OnBackPressed() override;

	private:
		MenuCustomItem* _legacyItem;
		MenuCustomItem* _reforgedItem;

		void OnItemSelected(const ChoiceData& choice);
		void OnItemActivated(const ChoiceData& choice);
		void DrawItem(const ChoiceData& choice, const Vorn::Rectf& rect, bool selected, float animation);
		/** 648 in a content wider than 680, else the width less 32. */
		float GetMaxWidth() const;
		/** `scale` lowered so that `text` fits the widest line, to at most 60 % of it. */
		float FitScale(Haxel::Containers::StringView text, float scale, float charSpacing) const;
	};
}
