#pragma once

// The one table of what the menus draw and play from their metadata "UI/MainMenu": the animation
// states by name, the sheet behind each state, and the sound names with their samples. The menus
// name their elements through it, and the generator of the shipped content
// (scripts/generate-menu-content.cpp) writes the metadata and draws the sheets marked Drawn from
// it, so the metadata always holds what the code asks for.

#include "Shared/Containers/StringView.h"
#include "Zelk2/AnimState.h"

#include <cstdint>

namespace Zelk2::UI::Menu
{
	/** The metadata of every menu container: its animations are the menus' elements, its sound map their sounds. */
	inline constexpr Haxel::Containers::StringView MenuMetadataPath = "UI/MainMenu";

	/** The animation states of the menu metadata. */
	namespace MenuElement
	{
		/** The title's icon. */
		inline constexpr AnimState Logo = AnimState(0);
		/** A few flake shapes, one frame each. */
		inline constexpr AnimState Snowflake = AnimState(1);
		/** Frame 0 the panel's top edge, frame 1 its bottom edge. */
		inline constexpr AnimState PanelEdges = AnimState(2);
		/** Shown while touch is in use and a subsection is open. */
		inline constexpr AnimState BackMarker = AnimState(3);
		/** The panel's body, and the backdrop behind a portrait; drawn tinted. */
		inline constexpr AnimState PanelBody = AnimState(4);
		/** A soft light stretched behind selected texts and as the scroll shade. */
		inline constexpr AnimState Glow = AnimState(5);
		/** Beside an episode that was completed; drawn black when cheats were used. */
		inline constexpr AnimState CompletedMark = AnimState(10);
		/** The screen keyboard's button beside a name being entered. */
		inline constexpr AnimState ScreenKeyboard = AnimState(22);
		/** After the name of a highscore whose game ended without lives left. */
		inline constexpr AnimState LastLifeMark = AnimState(23);
		/** Before a highscore's gem counts. */
		inline constexpr AnimState Gem = AnimState(30);
		/** Before a highscore's play time. */
		inline constexpr AnimState Clock = AnimState(34);
		/** The portraits of the three characters; the frame is the difficulty. */
		inline constexpr AnimState PortraitFirst = AnimState(11);
		inline constexpr AnimState PortraitSecond = AnimState(12);
		inline constexpr AnimState PortraitThird = AnimState(13);
		/** The three pattern layers of the legacy look, smallest picture first. */
		inline constexpr AnimState PatternSmall = AnimState(120);
		inline constexpr AnimState PatternMedium = AnimState(121);
		inline constexpr AnimState PatternLarge = AnimState(122);
		/** Present only with data that has the third character. */
		inline constexpr AnimState ThirdCharacter = AnimState(126);
		/** The previews of the seven touch buttons (d-pad first) that the safe-area editor shows: 130 to 136. */
		inline constexpr AnimState TouchPreviewFirst = AnimState(130);
		inline constexpr std::int32_t TouchPreviewCount = 7;
	}

	/** Where the sheet of an element comes from. */
	enum class MenuSheetSource : std::uint8_t
	{
		/** Drawn by the content generator and shipped in Content/Animations. */
		Drawn,
		/** Written by the conversion of the user's legacy data into the cache; absent without it. */
		Converted,
	};

	/** One animation of the menu metadata. */
	struct MenuSheet
	{
		/** The key of the animation in the metadata. */
		const char* Name;
		AnimState State;
		/** Under "Animations/". */
		const char* Path;
		MenuSheetSource Source;
		/** Of a drawn sheet: one frame's size and the frames, side by side. */
		std::int32_t FrameWidth;
		std::int32_t FrameHeight;
		std::int32_t FrameCount;
	};

	inline constexpr MenuSheet MenuSheets[] = {
		{"Logo", MenuElement::Logo, "UI/menu_logo.aura", MenuSheetSource::Drawn, 32, 32, 1},
		{"Snowflake", MenuElement::Snowflake, "UI/menu_snowflake.aura", MenuSheetSource::Drawn, 9, 9, 4},
		{"PanelEdges", MenuElement::PanelEdges, "UI/menu_panel_edges.aura", MenuSheetSource::Drawn, 424, 8, 2},
		{"BackMarker", MenuElement::BackMarker, "UI/menu_back.aura", MenuSheetSource::Drawn, 24, 24, 1},
		{"PanelBody", MenuElement::PanelBody, "UI/menu_panel.aura", MenuSheetSource::Drawn, 64, 64, 1},
		{"Glow", MenuElement::Glow, "UI/menu_glow.aura", MenuSheetSource::Drawn, 16, 8, 1},
		{"CompletedMark", MenuElement::CompletedMark, "UI/menu_completed.aura", MenuSheetSource::Drawn, 16, 16, 1},
		{"ScreenKeyboard", MenuElement::ScreenKeyboard, "UI/menu_keyboard.aura", MenuSheetSource::Drawn, 20, 14, 1},
		{"LastLifeMark", MenuElement::LastLifeMark, "UI/menu_last_life.aura", MenuSheetSource::Drawn, 12, 12, 1},
		{"Gem", MenuElement::Gem, "UI/menu_gem.aura", MenuSheetSource::Drawn, 24, 24, 1},
		{"Clock", MenuElement::Clock, "UI/menu_clock.aura", MenuSheetSource::Drawn, 24, 24, 1},
		{"PortraitFirst", MenuElement::PortraitFirst, "UI/character_art_difficulty_zelk.aura", MenuSheetSource::Converted, 0, 0, 0},
		{"PortraitSecond", MenuElement::PortraitSecond, "UI/character_art_difficulty_brix.aura", MenuSheetSource::Converted, 0, 0, 0},
		{"PatternSmall", MenuElement::PatternSmall, "UI/menu16.aura", MenuSheetSource::Converted, 0, 0, 0},
		{"PatternMedium", MenuElement::PatternMedium, "UI/menu32.aura", MenuSheetSource::Converted, 0, 0, 0},
		{"PatternLarge", MenuElement::PatternLarge, "UI/menu128.aura", MenuSheetSource::Converted, 0, 0, 0},
		// Touch previews: twice the base size the editor scales them from.
		{"TouchDPad", AnimState(130), "UI/menu_touch_dpad.aura", MenuSheetSource::Drawn, 92, 92, 1},
		{"TouchButton1", AnimState(131), "UI/menu_touch_button_large.aura", MenuSheetSource::Drawn, 70, 70, 1},
		{"TouchButton2", AnimState(132), "UI/menu_touch_button_large.aura", MenuSheetSource::Drawn, 70, 70, 1},
		{"TouchButton3", AnimState(133), "UI/menu_touch_button_large.aura", MenuSheetSource::Drawn, 70, 70, 1},
		{"TouchButton4", AnimState(134), "UI/menu_touch_button_small.aura", MenuSheetSource::Drawn, 40, 40, 1},
		{"TouchButton5", AnimState(135), "UI/menu_touch_button_small.aura", MenuSheetSource::Drawn, 40, 40, 1},
		{"TouchButton6", AnimState(136), "UI/menu_touch_button_menu.aura", MenuSheetSource::Drawn, 35, 35, 1},
	};

	/** The gamepad glyphs (GamepadButtonLabels.h): every animation of these ranges is one frame of one drawn sheet. */
	struct MenuGlyphRange
	{
		std::int32_t First;
		std::int32_t Last;
	};
	inline constexpr MenuGlyphRange MenuGlyphRanges[] = {{40, 119}, {140, 154}};
	inline constexpr const char* MenuGlyphSheetPath = "UI/menu_glyphs.aura";
	/** One glyph's frame. */
	inline constexpr std::int32_t MenuGlyphSize = 20;

	/** Navigation, going back and starting to edit play it at 0.5; changing or activating an entry at 0.6. */
	inline constexpr Haxel::Containers::StringView MenuSelectSound = "MenuSelect";

	/** The samples of MenuSelectSound, converted from the legacy data; one of them plays at random. */
	inline constexpr const char* MenuSelectSamples[] = {
		"UI/select_1.wav",
		"UI/select_2.wav",
		"UI/select_3.wav",
		"UI/select_4.wav",
		"UI/select_5.wav",
		"UI/select_6.wav",
		"UI/select_7.wav",
	};
}
