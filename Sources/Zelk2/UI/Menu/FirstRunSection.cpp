/*
 * Asks for a play style with two menu rows and stores the answer in the preferences. OnShow turns
 * the two choices into list items whose callbacks lead back here: drawing goes to DrawItem, a
 * selection to OnItemSelected, an activation to OnItemActivated. Selecting changes the main menu
 * style at once, but in memory; activating sets the gameplay preferences, saves and leaves. OnDraw
 * paints the panel and the texts above the rows, with offsets that must stay in step with
 * GetClipRectangle. OnShow has to come first, because it stores the container that drawing and
 * measuring go through.
 */
#include "Zelk2/UI/Menu/FirstRunSection.h"

#include "Shared/Base/Format.h"
#include "Vorn/Base/I18n.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/ProjectAddress.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"
#include "Zelk2/UI/Menu/Core/MenuItems.h"

#include <algorithm>
#include <memory>

using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** The compact layout below this view height. */
		constexpr std::int32_t LargeViewHeight = 300;
		/** Legacy play still turns the Reforged camera on in views this narrow or narrower. */
		constexpr std::int32_t NarrowViewWidth = 360;

		struct ChoiceRow
		{
			// Must equal the row's index in Choices: OnShow uses 0 or 1 directly as a list index.
			std::uint8_t Value;
			const char* Caption;
			const char* Description;
		};
		constexpr ChoiceRow Choices[] = {
			{0, "Legacy", "I want to play the game the way it used to be."},
			{1, "Reforged", "I want to play the game with something new."},
		};

		// Returns an owned copy, so the result can be kept in ChoiceData beyond this call.
		String translated(const char* text)
		{
			return String(Vorn::I18n::Get().GetTranslation(text));
		}
	}

	FirstRunSection::FirstRunSection() : _legacyItem(nullptr), _reforgedItem(nullptr) {}

	FirstRunSection::~FirstRunSection() = default;

	// Both layouts leave 41 pixels below the list (137 - 96 and 115 - 74). OnDraw starts its panel
	// at y + 97 or y + 75 and ends it 42 pixels above the bottom, so the clip reaches one pixel
	// past the panel at either end. Without a container the large layout is assumed.
	Vorn::Recti FirstRunSection::GetClipRectangle(const Vorn::Recti& contentBounds)
	{
		if (_root != nullptr && _root->GetViewSize().Y < LargeViewHeight) {
			return Vorn::Recti(contentBounds.X, contentBounds.Y + 74, contentBounds.W, contentBounds.H - 115);
		}
		return Vorn::Recti(contentBounds.X, contentBounds.Y + 96, contentBounds.W, contentBounds.H - 137);
	}

	void FirstRunSection::OnShow(IMenuContainer* root)
	{
		_root = root;
		if (_list != nullptr) {
			return;
		}
		auto list = std::make_unique<ScrollableMenuList>();
		// The same two heights as in OnDraw, which sets them again on each draw.
		const float height = (root->GetViewSize().Y > LargeViewHeight - 1 ? 68.0f : 52.0f);
		for (const ChoiceRow& row : Choices) {
			auto item = std::make_unique<MenuCustomItem>(height);
			// The callbacks own the record they share; the list owns the item.
			auto choice = std::make_shared<ChoiceData>();
			choice->Value = row.Value;
			choice->Caption = translated(row.Caption);
			choice->Description = translated(row.Description);
			item->Draw = [this, choice](IMenuContainer*, Canvas*, const Vorn::Rectf& rect, std::int32_t&, bool selected, float animation) {
				DrawItem(*choice, rect, selected, animation);
			};
			item->OnSelectedCallback = [this, choice]() { OnItemSelected(*choice); };
			item->OnActivate = [this, choice]() { OnItemActivated(*choice); };
			(row.Value == 0 ? _legacyItem : _reforgedItem) = item.get();
			list->Items.push_back(std::move(item));
		}
		// The row index follows from the stored gameplay style, not from the main menu style that
		// selecting changes. The first row stays selected if the wanted one is not selectable.
		const std::int32_t current = (PreferencesCache::EnableReforgedGameplay ? 1 : 0);
		list->SelectedIndex = 0;
		if (std::size_t(current) < list->Items.size() && list->Items[current]->Selectable) {
			list->SelectedIndex = current;
		}
		list->RequestScrollToSelection();
		_list = std::move(list);
	}

	void FirstRunSection::OnBackPressed() {}

	// The comparison keeps the container from being told of a change when the same style is
	// selected again.
	void FirstRunSection::OnItemSelected(const ChoiceData& choice)
	{
		const bool reforged = (choice.Value != 0);
		if (PreferencesCache::EnableReforgedMainMenu != reforged) {
			PreferencesCache::EnableReforgedMainMenu = reforged;
			if (_root != nullptr) {
				_root->ApplyPreferencesChanged(ChangedPreferencesType::MainMenu);
			}
		}
	}

	// The main menu style is not written here; it stays as OnItemSelected left it and is saved
	// along with the rest. For the camera, Legacy in a view 360 wide still turns it on, while at
	// 361 it stays off.
	void FirstRunSection::OnItemActivated(const ChoiceData& choice)
	{
		const bool reforged = (choice.Value != 0);
		PreferencesCache::EnableReforgedGameplay = reforged;
		// Narrow views follow the player more closely in either style.
		PreferencesCache::EnableReforgedCamera = (reforged || (_root != nullptr && _root->GetViewSize().X <= NarrowViewWidth));
		PreferencesCache::EnableReforgedHUD = reforged;
		PreferencesCache::EnableLedgeClimbing = reforged;
		PreferencesCache::Save();
		if (_root != nullptr) {
			_root->LeaveSection();
		}
	}

	// The two cases meet without a jump: a width of 680 gives 680 - 32 = 648, the same as the cap.
	// Reads _root unchecked, so callers test it first, as OnDraw and DrawItem do.
	float FirstRunSection::GetMaxWidth() const
	{
		const Vorn::Recti bounds = _root->GetContentBounds();
		return (bounds.W > 680 ? 648.0f : float(bounds.W) - 32.0f);
	}

	// Scales in proportion to the measured width. With 648 available, a text 810 wide at scale 1
	// gets 0.8; one 1296 wide would need 0.5 but stops at 0.6 and still overhangs.
	float FirstRunSection::FitScale(StringView text, float scale, float charSpacing) const
	{
		const float maxWidth = GetMaxWidth();
		const float width = _root->MeasureString(text, scale, charSpacing).X;
		if (width > maxWidth && width > 0.0f) {
			return std::max(0.6f * scale, scale * maxWidth / width);
		}
		return scale;
	}

	void FirstRunSection::OnDraw(Canvas* canvas)
	{
		(void)canvas;
		if (_root == nullptr) {
			return;
		}
		const Vorn::Recti bounds = _root->GetContentBounds();
		const float centerX = float(bounds.X) + float(bounds.W) * 0.5f;
		const bool large = (_root->GetViewSize().Y > LargeViewHeight - 1);
		const float rowHeight = (large ? 68.0f : 52.0f);
		// Set on each draw because the view may have changed size since OnShow built the rows.
		if (_legacyItem != nullptr) {
			_legacyItem->Height = rowHeight;
		}
		if (_reforgedItem != nullptr) {
			_reforgedItem->Height = rowHeight;
		}

		const float listTop = float(bounds.Y + 31) + (large ? 66.0f : 44.0f);
		DrawMenuPanel(_root, centerX, listTop, float(bounds.Y + bounds.H - 42));

		std::int32_t charOffset = 0;
		const String welcome = translated("Welcome to \f[c:#9e7056]Zelk Tervane 2\f[/c] reimplementation!");
		const float welcomeScale = FitScale(welcome, large ? 0.9f : 0.75f, 0.9f);
		_root->DrawStringShadow(welcome, charOffset, centerX, float(bounds.Y + 10), 700, Alignment::Center, Font::DefaultColor, welcomeScale, 0.7f, 1.1f,
			1.1f, 0.4f, 0.9f);

		Vorn::I18n& i18n = Vorn::I18n::Get();
		// Without a web address of the build the paragraph ends before the line that would name it.
		const String address = GetProjectAddress();
		const String paragraph = (address.empty()
				? i18n.GetTranslationFormatted("You can choose your preferred play style.\nThis option can be changed at any time in \f[c:#707070]{}\f[/c] > "
											   "\f[c:#707070]{}\f[/c] > \f[c:#707070]{}\f[/c].",
					  i18n.GetTranslation("Options"), i18n.GetTranslation("Gameplay"), i18n.GetTranslation("Enhancements"))
				: i18n.GetTranslationFormatted("You can choose your preferred play style.\nThis option can be changed at any time in \f[c:#707070]{}\f[/c] > "
											   "\f[c:#707070]{}\f[/c] > \f[c:#707070]{}\f[/c].\nFor more information, visit {} and \ue000 Discord!",
					  i18n.GetTranslation("Options"), i18n.GetTranslation("Gameplay"), i18n.GetTranslation("Enhancements"),
					  Haxel::format("\f[c:#707070]{}\f[/c]", address)));
		// Text is placed by its centre, so half the welcome line's height plus a gap of 4 gives
		// the first free pixel below it.
		const float top = float(bounds.Y + 10) + _root->MeasureString(welcome, welcomeScale, 0.9f).Y * 0.5f + 4.0f;
		const float bottom = listTop - (large ? 14.0f : 10.0f);
		float scale = std::max(FitScale(paragraph, 0.86f, 0.9f), 0.516f);
		const float height = _root->MeasureString(paragraph, scale, 0.9f).Y;
		// Height wins over the width floor: the scale may drop below 0.516 here. With 59 pixels
		// free and a paragraph 80 high, 0.86 becomes about 0.63.
		if (height > bottom - top && height > 0.0f) {
			scale *= (bottom - top) / height;
		}
		// Measured again because the scale may just have changed; the paragraph is then set with
		// its lower edge on `bottom`, and spare room stays above it.
		const float finalHeight = _root->MeasureString(paragraph, scale, 0.9f).Y;
		_root->DrawStringShadow(paragraph, charOffset, centerX, bottom - finalHeight * 0.5f, 698, Alignment::Center, Font::DefaultColor, scale, 0.7f,
			0.0f, 0.0f, 0.4f, 0.9f);
	}

	void FirstRunSection::DrawItem(const ChoiceData& choice, const Vorn::Rectf& rect, bool selected, float animation)
	{
		if (_root == nullptr) {
			return;
		}
		const bool large = (_root->GetViewSize().Y > LargeViewHeight - 1);
		const float centerX = rect.X + rect.W * 0.5f;
		const float centerY = rect.Y + rect.H * 0.5f;
		const float captionScale = FitScale(choice.Caption, large ? 1.0f : 0.85f, 1.0f);
		std::int32_t charOffset = 0;
		if (selected) {
			_root->DrawElement(MenuElement::Glow, 0, centerX, centerY + (large ? 10.0f : 8.0f), 600, Alignment::Center,
				Vorn::Colorf(1.0f, 1.0f, 1.0f, 0.2f), 22.0f, 12.0f * captionScale, true);
			// The caption springs from 0.7 to 1.3 times its size. Both ends are fixed values, so
			// the easing is evaluated only strictly between 0 and 1.
			const float grow = (animation <= 0.0f ? 0.7f : (animation >= 1.0f ? 1.3f : 0.7f + 0.6f * EaseOutElastic(animation)));
			_root->DrawStringShadow(choice.Caption, charOffset, centerX, centerY, 710, Alignment::Center, Font::RandomColor, captionScale * grow, 0.7f, 1.1f,
				1.1f, 0.4f, 0.9f);
		} else {
			const Vorn::Colorf color = (choice.Value == 0 ? Font::DefaultColor : Vorn::Colorf(0.62f, 0.44f, 0.34f, 0.5f));
			_root->DrawStringShadow(choice.Caption, charOffset, centerX, centerY, 700, Alignment::Center, color, captionScale, 0.0f, 4.0f, 4.0f, 0.4f, 1.0f);
		}
		// Based on the caption's fitted scale without `grow`, so a caption that had to shrink
		// takes its description along, while the selection animation leaves the description still.
		const float descriptionScale = FitScale(choice.Description, 0.8f * captionScale, 0.94f);
		_root->DrawStringShadow(choice.Description, charOffset, centerX, centerY + (large ? 22.0f : 17.0f), 700, Alignment::Center, Font::DefaultColor,
			descriptionScale, 0.0f, 0.0f, 0.0f, 0.4f, 0.94f);
	}
}
