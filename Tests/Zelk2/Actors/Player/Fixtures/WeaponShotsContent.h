#pragma once

// The content of every weapon's shots, for the player's tests, the program that draws its scenes and
// the level-frame benchmark: per shot class, named by the class's own table, one palette-indexed sheet
// of two 8 x 8 frames (hotspot in the middle) and metadata with a box of 8 x 8, the states 0 and 1
// looping in half a second, the class's further states played once, and the class's sounds (their
// files are not written). No test framework here.

#include "../../../Resources/Fixtures/MetadataWriter.h"
#include "../../../Resources/ImageFileTestSupport.h"

#include <Zelk2/Actors/Weapons/BlasterShot.h>
#include <Zelk2/Actors/Weapons/BouncerShot.h>
#include <Zelk2/Actors/Weapons/ElectroShot.h>
#include <Zelk2/Actors/Weapons/FreezerShot.h>
#include <Zelk2/Actors/Weapons/PepperShot.h>
#include <Zelk2/Actors/Weapons/RFShot.h>
#include <Zelk2/Actors/Weapons/SeekerShot.h>
#include <Zelk2/Actors/Weapons/ShieldFireShot.h>
#include <Zelk2/Actors/Weapons/ShieldLightningShot.h>
#include <Zelk2/Actors/Weapons/ShieldWaterShot.h>
#include <Zelk2/Actors/Weapons/TNT.h>
#include <Zelk2/Actors/Weapons/ThunderboltShot.h>
#include <Zelk2/Actors/Weapons/ToasterShot.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace WeaponShotsContent
{
	/** One shot class's metadata: its path, its sounds and its states beyond 0 and 1 with their seconds, played once. */
	struct Entry
	{
		std::string path;
		std::vector<std::string> sounds;
		std::vector<std::pair<std::uint32_t, float>> extra;
	};

	inline std::string str(Haxel::Containers::StringView view)
	{
		return std::string(view.data(), view.size());
	}

	inline std::vector<Entry> entries()
	{
		using namespace Zelk2::Actors::Weapons;
		return {
			{str(BlasterShot::Content::MetadataPath), {str(BlasterShot::Content::WallPoof), str(BlasterShot::Content::Ricochet)}, {}},
			{str(BouncerShot::Content::MetadataPath),
				{str(BouncerShot::Content::Fire), str(BouncerShot::Content::FireUpgraded), str(BouncerShot::Content::Bounce)}, {}},
			{str(FreezerShot::Content::MetadataPath),
				{str(FreezerShot::Content::Fire), str(FreezerShot::Content::FireUpgraded), str(FreezerShot::Content::WallPoof)}, {}},
			{str(SeekerShot::Content::MetadataPath), {str(SeekerShot::Content::Fire)}, {}},
			{str(RFShot::Content::MetadataPath), {str(RFShot::Content::Fire)}, {}},
			{str(ToasterShot::Content::MetadataPath), {}, {}},
			{str(TNT::Content::MetadataPath), {str(TNT::Content::Bells[0]), str(TNT::Content::Bells[1]), str(TNT::Content::Explode)},
				{{std::uint32_t(TNT::Content::Explosion), 0.25f}}},
			{str(PepperShot::Content::MetadataPath), {str(PepperShot::Content::Fire)}, {}},
			{str(ElectroShot::Content::MetadataPath), {str(ElectroShot::Content::Fire)}, {{std::uint32_t(ElectroShot::Content::Upgraded), 0.5f}}},
			// The beam's two looks and their opening variants.
			{str(ThunderboltShot::Content::MetadataPath), {},
				{{std::uint32_t(ThunderboltShot::Content::Beam) + ThunderboltShot::Content::OpeningOffset, 0.2f},
					{std::uint32_t(ThunderboltShot::Content::BeamOther) + ThunderboltShot::Content::OpeningOffset, 0.2f}}},
			{str(ShieldFireShot::Content::MetadataPath), {str(ShieldFireShot::Content::Fire)}, {}},
			{str(ShieldWaterShot::Content::MetadataPath), {str(ShieldWaterShot::Content::Fire)}, {}},
			{str(ShieldLightningShot::Content::MetadataPath), {str(ShieldLightningShot::Content::Fire)}, {}},
		};
	}

	/** Two 8 x 8 frames of palette index `index`. */
	inline ImageFileTesting::Aura sheet(std::uint8_t index)
	{
		ImageFileTesting::Aura aura;
		aura.frameWidth = 8;
		aura.frameHeight = 8;
		aura.columns = 2;
		aura.rows = 1;
		aura.frameCount = 2;
		aura.hotspot[0] = 4;
		aura.hotspot[1] = 4;
		aura.pixels.assign(16 * 8, index);
		return aura;
	}

	inline Fixtures::MetadataAnimation animation(const std::string& name, const std::string& sheetPath, std::uint32_t state, float seconds, bool once)
	{
		Fixtures::MetadataAnimation a;
		a.name = name;
		a.path = Fixtures::MetadataWriter::Quote(sheetPath);
		a.states = "[" + std::to_string(state) + "]";
		// The duration of a whole animation is 5 / rate seconds.
		a.frameRate = std::to_string(5.0 / double(seconds));
		a.flags = (once ? "1" : "0");
		return a;
	}

	/** Hands `write` (relative content path, bytes) every shot class's sheet and metadata, painted with `index`. */
	template<class Writer>
	void Write(Writer&& write, std::uint8_t index = 5)
	{
		for (const Entry& entry : entries()) {
			const std::string sheetPath = entry.path + ".aura";
			write("Animations/" + sheetPath, sheet(index).bytes());
			Fixtures::MetadataFile file;
			file.boundingBox = "[8, 8]";
			file.animations = {animation("Normal", sheetPath, 0, 0.5f, false), animation("Upgraded", sheetPath, 1, 0.5f, false)};
			for (const auto& [state, seconds] : entry.extra) {
				file.animations.push_back(animation("State" + std::to_string(state), sheetPath, state, seconds, true));
			}
			for (const std::string& sound : entry.sounds) {
				file.sounds.push_back({sound, "[\"" + entry.path + "/" + sound + ".wav\"]"});
			}
			write("Metadata/" + entry.path + ".res", Fixtures::MetadataWriter::Write(file));
		}
	}
}
