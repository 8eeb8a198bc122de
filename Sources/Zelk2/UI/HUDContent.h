#pragma once

// The one table of what the HUD draws from its metadata "UI/HUD": the animation numbers it asks
// for by name and the sheet behind each of them. The HUD names its elements through it, and the
// generator of the shipped content (scripts/generate-hud-content.cpp) writes the metadata and draws
// the sheets marked Drawn from it, so the metadata always holds what the HUD asks for. The numbers
// are fixed: the multiplayer HUD and the touch-controls editor address the same animations.

#include "Shared/Containers/StringView.h"
#include "Zelk2/AnimState.h"

#include <cstdint>

namespace Zelk2::UI
{
	/** All graphics of the HUD, the weapon wheel and the touch controls. */
	inline constexpr Haxel::Containers::StringView HudMetadataPath = "UI/HUD";
	/** The metadata's file in the content roots. */
	inline constexpr Haxel::Containers::StringView HudMetadataFile = "Metadata/UI/HUD.res";

	/** The animation numbers of "UI/HUD". */
	namespace HudElement
	{
		/** The Blaster for characters other than Brix and Ivra; Brix's and Ivra's follow it. */
		inline constexpr std::int32_t Blaster = 0;
		/** Weapon w (1 to 9) is FirstWeapon + w - 1, its upgraded form FirstUpgradedWeapon + w - 1. */
		inline constexpr std::int32_t FirstWeapon = 3;
		inline constexpr std::int32_t UpgradedBlaster = 20;
		inline constexpr std::int32_t FirstUpgradedWeapon = 23;
		inline constexpr std::int32_t ToasterUnderWater = 47;
		/** The character icons of player types 1 (and any other), 2, 3 and 4. */
		inline constexpr std::int32_t CharacterIcon = 60;
		inline constexpr std::int32_t Heart = 70;
		/** Gem kinds 0 to 3 follow it. */
		inline constexpr std::int32_t Gem = 71;
		inline constexpr std::int32_t Coin = 75;
		inline constexpr std::int32_t Score = 76;
		/** Frames 1, 2, 3 and 5: head, link, tail link and end of the Reforged health bar. */
		inline constexpr std::int32_t HealthBar = 77;
		inline constexpr std::int32_t Timer = 78;
		/** Frame 0 the empty bar, frame 1 the full bar. */
		inline constexpr std::int32_t BossHealthBar = 79;
		/** The texture the wheel's arcs are drawn with. */
		inline constexpr std::int32_t WheelTexture = 80;
		inline constexpr std::int32_t WheelPointer = 81;
		inline constexpr std::int32_t WheelGlow = 82;
		/** The touch buttons: d-pad, Fire, Jump, Run, ChangeWeapon, Menu, and Menu while the console is open. */
		inline constexpr std::int32_t TouchDPad = 100;
		inline constexpr std::int32_t TouchFire = 101;
		inline constexpr std::int32_t TouchJump = 102;
		inline constexpr std::int32_t TouchRun = 103;
		inline constexpr std::int32_t TouchChangeWeapon = 104;
		inline constexpr std::int32_t TouchMenu = 105;
		inline constexpr std::int32_t TouchMenuConsole = 106;
	}

	/** Where the sheet of an element comes from. */
	enum class HudSheetSource : std::uint8_t
	{
		/** Drawn by the content generator and shipped in Content/Animations. */
		Drawn,
		/** Written by the conversion of the user's legacy data into the cache; absent without it. */
		Converted,
	};

	/** One animation of the HUD metadata. */
	struct HudSheet
	{
		/** The key of the animation in the metadata. */
		const char* Name;
		std::int32_t State;
		/** Under "Animations/". */
		const char* Path;
		HudSheetSource Source;
		/** Of a drawn sheet: one frame's size and the frames of the sheet, side by side. */
		std::int32_t FrameWidth;
		std::int32_t FrameHeight;
		std::int32_t FrameCount;
		/** The first frame of the sheet this animation shows, and how many (0: the sheet's own count). */
		std::int32_t FrameOffset;
		std::int32_t AnimationFrames;
	};

	inline constexpr HudSheet HudSheets[] = {
		{"Blaster", 0, "UI/hud_blaster.aura", HudSheetSource::Drawn, 20, 12, 1, 0, 0},
		{"BlasterBrix", 1, "UI/hud_blaster.aura", HudSheetSource::Drawn, 20, 12, 1, 0, 0},
		{"BlasterIvra", 2, "UI/hud_blaster.aura", HudSheetSource::Drawn, 20, 12, 1, 0, 0},
		{"Bouncer", 3, "Pickup/ammo_bouncer.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"Freezer", 4, "Pickup/ammo_freezer.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"Seeker", 5, "Pickup/ammo_seeker.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"RF", 6, "Pickup/ammo_rf.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"Toaster", 7, "Pickup/ammo_toaster.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"TNT", 8, "Object/tnt.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"Pepper", 9, "Pickup/ammo_pepper.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"Electro", 10, "Pickup/ammo_electro.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"Thunderbolt", 11, "UI/hud_thunderbolt.aura", HudSheetSource::Drawn, 18, 16, 1, 0, 0},
		{"BlasterUpgraded", 20, "UI/blaster_upgraded_zelk.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"BlasterUpgradedBrix", 21, "UI/blaster_upgraded_brix.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"BlasterUpgradedIvra", 22, "UI/blaster_upgraded_zelk.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"BouncerUpgraded", 23, "Pickup/ammo_bouncer_upgraded.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"FreezerUpgraded", 24, "Pickup/ammo_freezer_upgraded.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"SeekerUpgraded", 25, "Pickup/ammo_seeker_upgraded.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"RFUpgraded", 26, "Pickup/ammo_rf_upgraded.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"ToasterUpgraded", 27, "Pickup/ammo_toaster_upgraded.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"TNTUpgraded", 28, "Object/tnt.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"PepperUpgraded", 29, "Pickup/ammo_pepper_upgraded.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"ElectroUpgraded", 30, "Pickup/ammo_electro_upgraded.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"ThunderboltUpgraded", 31, "UI/hud_thunderbolt.aura", HudSheetSource::Drawn, 18, 16, 1, 0, 0},
		{"ToasterUnderWater", 47, "UI/hud_toaster_water.aura", HudSheetSource::Drawn, 18, 14, 1, 0, 0},
		{"IconFirst", 60, "UI/icon_zelk.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"IconBrix", 61, "UI/icon_brix.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"IconIvra", 62, "UI/icon_ivra.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"IconZivo", 63, "UI/icon_zivo.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"Heart", 70, "UI/heart.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"GemRed", 71, "UI/hud_gems.aura", HudSheetSource::Drawn, 16, 16, 4, 0, 1},
		{"GemGreen", 72, "UI/hud_gems.aura", HudSheetSource::Drawn, 16, 16, 4, 1, 1},
		{"GemBlue", 73, "UI/hud_gems.aura", HudSheetSource::Drawn, 16, 16, 4, 2, 1},
		{"GemPurple", 74, "UI/hud_gems.aura", HudSheetSource::Drawn, 16, 16, 4, 3, 1},
		{"Coin", 75, "UI/hud_coin.aura", HudSheetSource::Drawn, 16, 16, 1, 0, 0},
		{"Score", 76, "UI/hud_score.aura", HudSheetSource::Drawn, 10, 10, 1, 0, 0},
		{"HealthBar", 77, "UI/hud_health_bar.aura", HudSheetSource::Drawn, 14, 14, 6, 0, 0},
		{"Timer", 78, "UI/hud_timer.aura", HudSheetSource::Drawn, 20, 20, 1, 0, 0},
		{"BossHealthBar", 79, "UI/boss_health_bar.aura", HudSheetSource::Converted, 0, 0, 0, 0, 0},
		{"WheelTexture", 80, "UI/hud_wheel.aura", HudSheetSource::Drawn, 64, 4, 1, 0, 0},
		{"WheelPointer", 81, "UI/hud_wheel_pointer.aura", HudSheetSource::Drawn, 40, 40, 1, 0, 0},
		{"WheelGlow", 82, "UI/hud_wheel_glow.aura", HudSheetSource::Drawn, 8, 8, 1, 0, 0},
		{"TouchDPad", 100, "UI/hud_touch_dpad.aura", HudSheetSource::Drawn, 128, 128, 1, 0, 0},
		{"TouchFire", 101, "UI/hud_touch_fire.aura", HudSheetSource::Drawn, 64, 64, 1, 0, 0},
		{"TouchJump", 102, "UI/hud_touch_jump.aura", HudSheetSource::Drawn, 64, 64, 1, 0, 0},
		{"TouchRun", 103, "UI/hud_touch_run.aura", HudSheetSource::Drawn, 64, 64, 1, 0, 0},
		{"TouchChangeWeapon", 104, "UI/hud_touch_weapon.aura", HudSheetSource::Drawn, 36, 36, 1, 0, 0},
		{"TouchMenu", 105, "UI/hud_touch_menu.aura", HudSheetSource::Drawn, 36, 36, 1, 0, 0},
		{"TouchMenuConsole", 106, "UI/hud_touch_close.aura", HudSheetSource::Drawn, 36, 36, 1, 0, 0},
	};
}
