#pragma once

// The shipped actor metadata as its tests and benchmarks read it: every path the classes' content
// tables request with the states and sounds of the classes that request it, the files under
// Content/Metadata, and a file's animations and samples as the generator writes them (one animation
// a line), read line by line: no regular expressions, whose instantiation some compilers warn about;
// and the converted data of an edition's fixture library, which the files are loaded over.

#include <Zelk2/Actors/ActorContentList.h>
#include <Zelk2/Compatibility/ZT2Anims.h>

#include "../Compatibility/Fixtures/EditionLibraryWriter.h"

#include <Shared/IO/PakWriter.h>
#include <Support/TestSupport.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ShippedMetadataReading
{
	/** An edition the shipped files are tried over, by the name its test cases carry. */
	struct Edition
	{
		const char* name;
		Zelk2::Compatibility::ZT2Version version;
	};

	/** Names a test case after its edition. */
	inline std::string EditionName(const ::testing::TestParamInfo<Edition>& info)
	{
		return info.param.name;
	}

	inline const std::filesystem::path& Folder()
	{
		static const std::filesystem::path folder = std::filesystem::path(ZELK2_CONTENT_DIR) / "Metadata";
		return folder;
	}

	/** The text of the shipped file of a metadata path. */
	inline std::string ReadShipped(const std::string& path)
	{
		return Testing::ReadFile((Folder() / (path + ".res")).string());
	}

	/** What the classes requesting one path select and play from it (a base's included), each once. */
	struct Requested
	{
		std::vector<Zelk2::Actors::ContentState> States;
		std::set<std::string> Sounds;
	};

	/** Every path a content table names, in the order the tables first name them. */
	inline const std::vector<std::pair<std::string, Requested>>& RequestedPaths()
	{
		static const std::vector<std::pair<std::string, Requested>> paths = [] {
			std::vector<std::pair<std::string, Requested>> result;
			for (const Zelk2::Actors::ContentTable* table : Zelk2::Actors::ContentTables) {
				std::vector<std::string> own;
				for (const auto& path : table->MetadataPaths) {
					own.push_back(Testing::str(path));
				}
				for (const auto& kind : table->KindPaths) {
					own.push_back(Testing::str(kind.Path));
				}
				for (const std::string& path : own) {
					auto at = std::find_if(result.begin(), result.end(), [&](const auto& entry) { return entry.first == path; });
					if (at == result.end()) {
						at = result.insert(result.end(), {path, Requested{}});
					}
					Requested& into = at->second;
					for (const Zelk2::Actors::ContentTable* from = table; from != nullptr; from = from->Base) {
						for (const Zelk2::Actors::ContentState& state : from->States) {
							const bool known = std::any_of(into.States.begin(), into.States.end(),
								[&](const Zelk2::Actors::ContentState& other) { return other.State == state.State; });
							if (!known) {
								into.States.push_back(state);
							}
						}
						for (const auto& sound : from->Sounds) {
							into.Sounds.insert(Testing::str(sound));
						}
					}
				}
			}
			return result;
		}();
		return paths;
	}

	/** The actors' files under Content/Metadata, by metadata path (the screens' "UI/" left out). */
	inline std::set<std::string> ShippedActorFiles()
	{
		std::set<std::string> files;
		for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder())) {
			const std::string relative = std::filesystem::relative(entry.path(), Folder()).generic_string();
			if (entry.is_regular_file() && relative.rfind("UI/", 0) != 0 && relative.ends_with(".res")) {
				files.insert(relative.substr(0, relative.size() - 4));
			}
		}
		return files;
	}

	/** One animation of a shipped file, as the generator writes it: one line each. */
	struct ShippedAnimation
	{
		/** The sheet as the conversion names it: under "Animations/", without ".aura". */
		std::string sheet;
		/** What stands between the path and the states ("FrameCount", "Deferred"...). */
		std::string attributes;
		std::vector<std::uint32_t> states;

		bool Deferred() const
		{
			return attributes.find("\"Deferred\": true") != std::string::npos;
		}

		/** The "FrameCount" the file gives, or `otherwise` when the whole sheet plays. */
		std::int32_t FrameCount(std::int32_t otherwise) const
		{
			const std::size_t count = attributes.find("\"FrameCount\": ");
			return (count != std::string::npos ? std::stoi(attributes.substr(count + 14)) : otherwise);
		}

		bool Shows(std::uint32_t state) const
		{
			return std::find(states.begin(), states.end(), state) != states.end();
		}
	};

	inline std::vector<ShippedAnimation> ShippedAnimations(const std::string& text)
	{
		std::vector<ShippedAnimation> animations;
		std::istringstream lines(text);
		std::string line;
		const std::string pathKey = "{ \"Path\": \"", sheetEnd = ".aura\"", statesKey = "\"States\": [";
		while (std::getline(lines, line)) {
			const std::size_t path = line.find(pathKey);
			const std::size_t end = (path == std::string::npos ? path : line.find(sheetEnd, path));
			const std::size_t states = (end == std::string::npos ? end : line.find(statesKey, end));
			const std::size_t close = (states == std::string::npos ? states : line.find(']', states));
			if (close == std::string::npos) {
				continue;
			}
			ShippedAnimation& animation = animations.emplace_back();
			animation.sheet = line.substr(path + pathKey.size(), end - path - pathKey.size());
			animation.attributes = line.substr(end + sheetEnd.size(), states - end - sheetEnd.size());
			std::string list = line.substr(states + statesKey.size(), close - states - statesKey.size());
			std::replace(list.begin(), list.end(), ',', ' ');
			std::istringstream numbers(list);
			std::uint32_t state;
			while (numbers >> state) {
				animation.states.push_back(state);
			}
		}
		return animations;
	}

	/** Every sample a shipped file names, without ".wav". */
	inline std::vector<std::string> ShippedSamples(const std::string& text)
	{
		std::vector<std::string> samples;
		for (std::size_t end = text.find(".wav\""); end != std::string::npos; end = text.find(".wav\"", end + 1)) {
			const std::size_t start = text.rfind('"', end);
			samples.push_back(text.substr(start + 1, end - start - 1));
		}
		return samples;
	}

	/** The bytes of the converted pak of `edition`'s fixture library (every sheet filled with its own look); empty when the conversion failed. */
	inline std::string ConvertedEdition(Zelk2::Compatibility::ZT2Version edition)
	{
		Testing::TempDir dir;
		if (!Testing::WriteFile(dir.file("Anims.qza"), Fixtures::AnimLibraryWriter::Write(Fixtures::EditionLibrary(edition)))) {
			return {};
		}
		Haxel::IO::PakWriter pak(Testing::view(dir.file("Source.pak")), false, false, false);
		const bool converted = (Zelk2::Compatibility::ZT2Anims::Convert(Testing::view(dir.file("Anims.qza")), pak, {}) == edition);
		if (!pak.Finalize() || !converted) {
			return {};
		}
		return Testing::ReadFile(dir.file("Source.pak"));
	}
}
