#pragma once

// The content of the bridges, moving platforms, swinging vines, checkpoints, the end-of-level sign,
// the bonus warp, Ovia, the airboard, the gem ring and the giant gem, for their tests, the headless
// run and the program that draws them: palette-indexed sheets with full masks and metadata at the
// paths the classes request, with the animation states and sounds they show and play. A bridge
// piece is 12 × 8 (3 frames), a platform 32 × 16 with 8 × 8 chain links (2 frames), a vine 12 × 44
// (no frame table, so a 2-pixel border), a gem 16 × 16 (4 frames), the giant gem 48 × 48; the
// other objects are 32 × 32. Transitions play once in a fifth of a second. No test framework here.

#include "ObjectContent.h"

#include <cstdint>
#include <string>
#include <vector>

namespace EnvironmentContent
{
	using Writer = ObjectContent::Writer;

	/** The transitions of the checkpoint, Ovia's idle, kiss and after-kiss animations. */
	inline constexpr std::int32_t CheckpointTransition = 0x4F000000;
	inline constexpr std::int32_t OviaIdle = 0x40000019;
	inline constexpr std::int32_t OviaKiss = 0x4F000001;
	inline constexpr std::int32_t OviaAfterKiss = 0x4F000002;
	/** The palette index of each sheet's first frame; frame f is painted with index + 8 f. */
	inline constexpr std::uint8_t BridgeIndex = 20;
	inline constexpr std::uint8_t PlatformIndex = 44;
	inline constexpr std::uint8_t LinkIndex = 52;
	inline constexpr std::uint8_t VineIndex = 68;
	inline constexpr std::uint8_t GemIndex = 76;
	/** Frames a transition of this content plays. */
	inline constexpr std::int32_t TransitionFrames = 12;

	inline const std::vector<std::string>& bridgePaths()
	{
		static const std::vector<std::string> paths = {"Bridge/Rope", "Bridge/Stone", "Bridge/Vine", "Bridge/StoneRed", "Bridge/Log", "Bridge/Gem",
			"Bridge/Lab"};
		return paths;
	}

	inline const std::vector<std::string>& platformPaths()
	{
		static const std::vector<std::string> paths = {"MovingPlatform/CarrotusFruit", "MovingPlatform/Ball", "MovingPlatform/CarrotusGrass",
			"MovingPlatform/Lab", "MovingPlatform/Sonic", "MovingPlatform/Spike", "MovingPlatform/SpikeBall"};
		return paths;
	}

	/** A sheet whose frame f is painted with palette index `base` + f, so that neighbouring pieces differ. */
	inline ImageFileTesting::Aura bandedSheet(std::uint32_t width, std::uint32_t height, std::uint8_t frames, std::uint16_t hotspotX,
		std::uint16_t hotspotY, std::uint8_t base)
	{
		ImageFileTesting::Aura aura = ObjectContent::fullSheet(width, height, frames, hotspotX, hotspotY);
		for (std::uint32_t y = 0; y < height; y++) {
			for (std::uint32_t f = 0; f < frames; f++) {
				for (std::uint32_t x = 0; x < width; x++) {
					aura.pixels[std::size_t(y) * width * frames + f * width + x] = std::uint8_t(base + f * 8);
				}
			}
		}
		return aura;
	}

	/** One animation of `sheet` for `state`; play-once states take a fifth of a second. */
	inline Fixtures::MetadataAnimation animation(const std::string& sheet, std::int32_t state, bool once = false)
	{
		return ObjectContent::animation(sheet, state, once ? 0.2f : 1.0f, once);
	}

	inline void writeFile(const Writer& write, const std::string& path, std::vector<Fixtures::MetadataAnimation> animations,
		const std::vector<std::string>& soundNames = {}, const std::string& boundingBox = "")
	{
		Fixtures::MetadataFile file;
		if (!boundingBox.empty()) {
			file.boundingBox = boundingBox;
		}
		file.animations = std::move(animations);
		for (const std::string& name : soundNames) {
			file.sounds.push_back({name, ObjectContent::sounds(name)});
		}
		write("Metadata/" + path + ".res", Fixtures::MetadataWriter::Write(file));
	}

	/** Writes everything under "Animations/Environment" and "Metadata". */
	inline void Write(const Writer& write)
	{
		write("Animations/Environment/BridgePiece.aura", bandedSheet(12, 8, 3, 6, 4, BridgeIndex).bytes());
		write("Animations/Environment/Platform.aura", bandedSheet(32, 16, 1, 16, 8, PlatformIndex).bytes());
		write("Animations/Environment/Link.aura", bandedSheet(8, 8, 2, 4, 4, LinkIndex).bytes());
		write("Animations/Environment/Vine.aura", bandedSheet(12, 44, 1, 6, 2, VineIndex).bytes());
		write("Animations/Environment/Gem.aura", bandedSheet(16, 16, 4, 8, 8, GemIndex).bytes());
		write("Animations/Environment/GiantGem.aura", bandedSheet(48, 48, 1, 24, 40, 12).bytes());
		write("Animations/Environment/Object.aura", bandedSheet(32, 32, 1, 16, 16, 4).bytes());

		for (const std::string& path : bridgePaths()) {
			writeFile(write, path, {animation("Environment/BridgePiece.aura", 0)});
		}
		for (const std::string& path : platformPaths()) {
			writeFile(write, path, {animation("Environment/Platform.aura", 0), animation("Environment/Link.aura", 1)}, {}, "[32, 16]");
		}
		writeFile(write, "Object/SwingingVine", {animation("Environment/Vine.aura", 0)});
		const std::string object = "Environment/Object.aura";
		for (const char* path : {"Object/Checkpoint", "Object/CheckpointXmas"}) {
			writeFile(write, path, {animation(object, 0), animation(object, 1), animation(object, CheckpointTransition, true)}, {"TransitionActivate"});
		}
		writeFile(write, "Object/SignEol", {animation(object, 0)});
		writeFile(write, "Object/BonusWarp", {animation(object, 0), animation(object, 10), animation(object, 20), animation(object, 50), animation(object, 100)});
		writeFile(write, "Object/Ovia",
			{animation(object, 0), animation(object, OviaIdle, true), animation(object, OviaKiss, true), animation(object, OviaAfterKiss, true)}, {"Kiss"},
			"[24, 28]");
		writeFile(write, "Object/Airboard", {animation(object, 0)}, {}, "[24, 16]");
		writeFile(write, "Object/GemGiant", {animation("Environment/GiantGem.aura", 0)}, {"Break"}, "[40, 40]");
		writeFile(write, "Collectible/Gems", {animation("Environment/Gem.aura", 0)}, {"PickupGem"});
	}
}
