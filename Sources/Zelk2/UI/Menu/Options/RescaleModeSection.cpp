/*
 * Builds the mode list from a constant table and turns a pick into an update of one shared
 * preference value. OnShow fills the list and binds the items to their mode numbers;
 * OnModeSelected merges the chosen number into PreferencesCache::RescaleMode, which also carries
 * flags outside the type bits. The file and the container hear of a pick only when the type bits
 * differ.
 */
#include "Zelk2/UI/Menu/Options/RescaleModeSection.h"

#include "Vorn/Base/I18n.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"

namespace Zelk2::UI::Menu
{
	namespace
	{
		// Mode is the stored number and is independent of the row's position: CleanEdge stands
		// second but is stored as 8. Captions with Translated false are shown as written.
		struct ModeRow
		{
			std::uint8_t Mode;
			const char* Caption;
			bool Translated;
		};

		/** In the order of the list. */
		constexpr ModeRow ModeRows[] = {
			{0, "None / Pixel-perfect", true},
			{8, "CleanEdge", false},
			{1, "HQ2\xc3\x97", false},
			{2, "3\xc3\x97" "BRZ", false},
			{7, "SABR", false},
			{3, "CRT Scanlines", true},
			{4, "CRT Shadow Mask", true},
			{5, "CRT Aperture Grille", true},
			{6, "Monochrome", true},
		};

		constexpr bool isCrtMode(std::uint8_t mode) noexcept
		{
			return mode >= 3 && mode <= 5;
		}
	}

	RescaleModeSection::RescaleModeSection() = default;

	RescaleModeSection::~RescaleModeSection() = default;

	void RescaleModeSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		// A second show keeps the existing list, so the items are not added twice.
		if (_list != nullptr) {
			return;
		}
		Vorn::I18n& i18n = Vorn::I18n::Get();
		_title = i18n.GetTranslation("Select Rescale Mode");
		_list = std::make_unique<ScrollableMenuList>();
		const std::int32_t current = PreferencesCache::RescaleMode & PreferencesCache::RescaleModeTypeMask;
		// Stays 0, the first row, when the stored type matches no row.
		std::int32_t selectIndex = 0;
		for (const ModeRow& row : ModeRows) {
			if (row.Mode == current) {
				selectIndex = std::int32_t(_list->Items.size());
			}
			const std::uint8_t mode = row.Mode;
			AddLink(row.Translated ? i18n.GetTranslation(row.Caption) : Haxel::Containers::StringView(row.Caption), [this, mode] { OnModeSelected(mode); });
		}
		_list->SetSelectedIndex(selectIndex, true);
	}

	void RescaleModeSection::OnModeSelected(std::uint8_t mode)
	{
		const std::int32_t value = PreferencesCache::RescaleMode;
		if (mode != (value & PreferencesCache::RescaleModeTypeMask)) {
			// Flags outside the type mask survive: with the mask on the low four bits, 0x21 and
			// mode 8 give 0x28.
			std::int32_t updated = (value & ~PreferencesCache::RescaleModeTypeMask) | mode;
			if (isCrtMode(mode)) {
				updated &= ~PreferencesCache::RescaleModeUseAntialiasing;
			}
			PreferencesCache::RescaleMode = updated;
			PreferencesCache::Save();
			_root->ApplyPreferencesChanged(ChangedPreferencesType::Graphics);
		}
		_root->LeaveSection();
	}
}
