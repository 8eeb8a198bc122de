#pragma once

// The characters' content for the player's tests and the program that plays them: one palette-
// indexed sheet per character (a body of index 30 with a band of index 40, standing on its frame's
// bottom 20 pixels below the hotspot, with a gun spot) and metadata with the animations the frame
// chooses from, short transitions of the special moves, the rev-up, hurting, dying, warps and the
// level exit, the landing, bored, muzzle-flash and sparkle animations, hanging, the poles' swings and
// the tube, and, when asked, the character's and its weapons' sounds. No test framework here.

#include "../../../Resources/Fixtures/MetadataWriter.h"
#include "../../../Resources/ImageFileTestSupport.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace PlayerContent
{
	/** The metadata paths of the characters, indexed by player type - 1. */
	inline const std::vector<std::string>& characterPaths()
	{
		static const std::vector<std::string> paths = {"Interactive/PlayerZelk", "Interactive/PlayerBrix", "Interactive/PlayerIvra",
			"Interactive/PlayerZivo"};
		return paths;
	}

	/** The frame's size and hotspot: the feet lie 20 pixels below the hotspot, at the frame's bottom. */
	inline constexpr std::int32_t FrameWidth = 32;
	inline constexpr std::int32_t FrameHeight = 40;
	inline constexpr std::int32_t HotspotX = 16;
	inline constexpr std::int32_t HotspotY = 20;
	/** The palette indices of the body and of its band (rows 12 to 15 of the frame). */
	inline constexpr std::uint8_t BodyIndex = 30;
	inline constexpr std::uint8_t BandIndex = 40;

	/** The sounds every character's metadata names. */
	inline const std::vector<std::string>& soundNames()
	{
		static const std::vector<std::string> names = {"Jump", "DoubleJump", "WarpOut", "ChangeWeapon", "Copter", "Ledge", "IdleBored1", "IdleBored2",
			"IdleBored3", "IdleBored4", "IdleBored5", "Tongue", "Buttstomp", "Buttstomp2", "Sidekick", "RevUp", "RevUpLaunch", "Land", "Hurt",
			"HurtSoft", "Die", "Spring", "WarpIn", "EndOfLevel", "EndOfLevel1", "Transform", "Airboard", "BonusWarpNotEnoughCoins", "PickupAmmo",
			"PickupFood", "PickupMaxCarrot", "PickupOneUp", "PickupGem", "HookAttach", "Pole", "WeaponBlaster", "WeaponToaster", "WeaponThunderbolt",
			"WeaponThunderboltStart", "WeaponThunderboltEnd"};
		return names;
	}

	/** Two frames: the body standing, and the same body one pixel lower. */
	inline ImageFileTesting::Aura characterSheet()
	{
		ImageFileTesting::Aura aura;
		aura.frameWidth = FrameWidth;
		aura.frameHeight = FrameHeight;
		aura.columns = 2;
		aura.rows = 1;
		aura.frameCount = 2;
		aura.hotspot[0] = HotspotX;
		aura.hotspot[1] = HotspotY;
		aura.gunspot[0] = 28;
		aura.gunspot[1] = 14;
		const std::size_t pitch = std::size_t(FrameWidth) * 2;
		aura.pixels.assign(pitch * FrameHeight, 0);
		for (std::int32_t frame = 0; frame < 2; frame++) {
			for (std::int32_t y = 4 + frame; y < FrameHeight; y++) {
				for (std::int32_t x = 8; x < 24; x++) {
					aura.pixels[std::size_t(y) * pitch + std::size_t(frame * FrameWidth + x)] = (y >= 12 && y < 16 ? BandIndex : BodyIndex);
				}
			}
		}
		return aura;
	}

	inline Fixtures::MetadataAnimation animation(const std::string& name, const std::string& sheet, std::vector<std::uint32_t> states, float seconds,
		bool once)
	{
		Fixtures::MetadataAnimation a;
		a.name = name;
		a.path = Fixtures::MetadataWriter::Quote(sheet);
		std::string list = "[";
		for (std::size_t i = 0; i < states.size(); i++) {
			list += (i > 0 ? ", " : "") + std::to_string(states[i]);
		}
		a.states = list + "]";
		// The duration of a whole animation is 5 / rate seconds.
		a.frameRate = std::to_string(5.0 / double(seconds));
		a.flags = (once ? "1" : "0");
		return a;
	}

	/** The metadata of one character whose sheet is `sheet`. */
	inline Fixtures::MetadataFile characterMetadata(const std::string& sheet, bool withSounds)
	{
		Fixtures::MetadataFile file;
		file.boundingBox = "[20, 28]";
		file.animations = {
			animation("Idle", sheet, {0}, 1.0f, false),
			animation("Walk", sheet, {1}, 0.5f, false),
			animation("Run", sheet, {2, 3}, 0.3f, false),
			animation("Jump", sheet, {4}, 0.5f, false),
			animation("Fall", sheet, {8}, 0.5f, false),
			animation("Shoot", sheet, {0x10}, 0.5f, false),
			animation("Crouch", sheet, {0x20}, 0.5f, false),
			animation("LookUp", sheet, {0x40}, 0.5f, false),
			animation("ShootUp", sheet, {0x50}, 0.5f, false),
			animation("Hang", sheet, {0xC}, 0.5f, false),
			animation("Tube", sheet, {7}, 0.2f, false),
			animation("Swim", sheet, {0x1000}, 0.5f, false),
			animation("Copter", sheet, {0x2000}, 0.2f, false),
			animation("Freefall", sheet, {0x10000}, 0.5f, false),
			animation("Landing", sheet, {0x40000002}, 0.1f, true),
			animation("JumpStart", sheet, {0x40000003}, 0.1f, true),
			animation("Bored1", sheet, {0x20000020}, 0.1f, true),
			animation("Bored2", sheet, {0x20000021}, 0.1f, true),
			animation("Bored3", sheet, {0x20000022}, 0.1f, true),
			animation("Bored4", sheet, {0x20000023}, 0.1f, true),
			animation("Bored5", sheet, {0x20000024}, 0.1f, true),
			animation("Flash", sheet, {0x20000026}, 0.1f, false),
			animation("Sparkle", sheet, {0x20000001}, 0.2f, false),
			// The special moves, the rev-up, hurting, dying, warps and the level exit: short, so that a
			// test sees each sequence end within a few frames.
			animation("Buttstomp", sheet, {0x100}, 0.5f, false),
			animation("SpecialPose", sheet, {0x200}, 0.5f, false),
			animation("Hurt", sheet, {0x800}, 0.2f, true),
			animation("RevUp", sheet, {0x80000}, 0.5f, false),
			animation("WindUp", sheet, {0x40000007}, 0.1f, true),
			animation("FollowThrough", sheet, {0x40000008}, 0.1f, true),
			animation("Recovery", sheet, {0x40000009}, 0.1f, true),
			animation("StompWindUp", sheet, {0x4000000A}, 0.1f, true),
			animation("Dying", sheet, {0x4000000F}, 0.5f, true),
			// The poles' swings: horizontal and vertical, the first swing and the two after it.
			animation("PoleSwingHorizontal", sheet, {0x4000000B}, 0.1f, true),
			animation("PoleSwingVertical", sheet, {0x4000000C}, 0.1f, true),
			animation("PoleFirstSwingHorizontal", sheet, {0x4000000D}, 0.1f, true),
			animation("PoleFirstSwingVertical", sheet, {0x4000000E}, 0.1f, true),
			animation("WarpOut", sheet, {0x40000013}, 0.2f, true),
			animation("WarpIn", sheet, {0x40000014}, 0.2f, true),
			animation("LevelExit", sheet, {0x40000016}, 0.2f, true),
			animation("WarpOutFalling", sheet, {0x40000017}, 0.2f, true),
			animation("WarpInFalling", sheet, {0x40000018}, 0.2f, true),
			animation("StompLanding", sheet, {0x40000022}, 0.1f, true),
			animation("LedgeClimb", sheet, {0x40000026}, 0.2f, true),
			animation("RevUpStart", sheet, {0x40000027}, 0.1f, true),
			animation("RevUpLaunch", sheet, {0x40000028}, 0.1f, true),
			animation("SidekickDash", sheet, {0x4000002B}, 0.1f, true),
			animation("BackToShape", sheet, {0x40000040}, 0.2f, true),
			animation("IntoZivo", sheet, {0x60000000, 0x60000001, 0x60000002}, 0.2f, true),
			animation("RevUpDust", sheet, {0x4F000010}, 0.5f, false),
			// What a fallen player leaves behind.
			animation("Corpse", sheet, {0x20000000}, 1.0f, false),
		};
		if (withSounds) {
			for (const std::string& name : soundNames()) {
				file.sounds.push_back({name, "[\"Interactive/Player/" + name + ".wav\"]"});
			}
		}
		return file;
	}

	/**
		Hands `write` (relative content path, bytes) every character's sheet and metadata; with
		`withSounds` the metadata names the characters' sounds (their files are not written).
	*/
	template<class Writer>
	void Write(Writer&& write, bool withSounds = true)
	{
		const std::string sheetBytes = characterSheet().bytes();
		for (const std::string& path : characterPaths()) {
			const std::string sheet = path + ".aura";
			write("Animations/" + sheet, sheetBytes);
			write("Metadata/" + path + ".res", Fixtures::MetadataWriter::Write(characterMetadata(sheet, withSounds)));
		}
	}
}
