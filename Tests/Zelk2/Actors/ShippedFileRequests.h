#pragma once

// Which event, with which parameter bytes, makes the level ask for each shipped actor file: every
// spawnable event of the spawner's table is preloaded over every value of every parameter byte, and
// after each call the resolver tells which of the shipped files it was asked for (a request marks
// the file's cached record referenced). Derived from the spawner's table and the shipped folder
// alone, so that a class joining either is covered with no change here. Also the sheets each
// shipped file names and the sheets an edition's converted data holds, to tell a file an edition
// lacks looks of. The resolver must have the shipped files mounted (the content folder of a test).

#include "../Compatibility/Fixtures/EditionLibraryWriter.h"

#include <Shared/IO/PakWriter.h>
#include <Support/TestSupport.h>
#include <Zelk2/Compatibility/ZT2Anims.h>
#include <Zelk2/ContentResolver.h>
#include <Zelk2/Events/EventSpawner.h>
#include <Zelk2/Events/EventType.h>
#include <Zelk2/Resources/Metadata.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ShippedFiles
{
	/** How many parameter bytes an event carries. */
	inline constexpr std::size_t ParameterCount = 16;

	using Parameters = std::array<std::uint8_t, ParameterCount>;

	/** The event and parameter bytes whose preload asks for a file. */
	struct Request
	{
		Zelk2::EventType type = Zelk2::EventType::Empty;
		Parameters params{};
		/** The same preload also asks for a file that is not shipped (yet): its class waits for its files. */
		bool asksForUnshipped = false;
	};

	/** The shipped metadata folder of the repository. */
	inline std::filesystem::path MetadataFolder()
	{
		return std::filesystem::path(ZELK2_CONTENT_DIR) / "Metadata";
	}

	/** Every shipped actor file (the screens' files under "UI/" are not actors'), as a metadata path without ".res". */
	inline std::vector<std::string> ActorFiles()
	{
		std::vector<std::string> files;
		const std::filesystem::path folder = MetadataFolder();
		for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
			const std::string relative = std::filesystem::relative(entry.path(), folder).generic_string();
			if (entry.is_regular_file() && entry.path().extension() == ".res" && relative.rfind("UI/", 0) != 0) {
				files.push_back(relative.substr(0, relative.size() - 4));
			}
		}
		std::sort(files.begin(), files.end());
		return files;
	}

	/** Writes every shipped actor file into `write(relative path, bytes)`, as "Metadata/<path>.res". */
	template<class Write>
	void WriteActorFiles(Write&& write)
	{
		for (const std::string& file : ActorFiles()) {
			write("Metadata/" + file + ".res", Testing::ReadFile((MetadataFolder() / (file + ".res")).string()));
		}
	}

	/** The sheets a shipped file names, "Category/name" without ".aura", each once. */
	inline std::set<std::string> SheetsOf(const std::string& file)
	{
		const std::string text = Testing::ReadFile((MetadataFolder() / (file + ".res")).string());
		std::set<std::string> sheets;
		const std::string key = "\"Path\": \"";
		for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
			const std::size_t start = at + key.size();
			const std::size_t end = text.find(".aura\"", start);
			if (end != std::string::npos && text.find('"', start) == end + 5) {
				sheets.insert(text.substr(start, end - start));
			}
		}
		return sheets;
	}

	/** The sheets the conversion writes from `edition`'s library. */
	inline std::set<std::string> EditionSheets(Zelk2::Compatibility::ZT2Version edition)
	{
		std::set<std::string> sheets;
		for (const auto& [key, name] : Fixtures::EditionNames(edition, false)) {
			sheets.insert(name);
		}
		return sheets;
	}

	/** The sheets of `file` that `edition` has not. */
	inline std::set<std::string> LackingSheets(const std::string& file, const std::set<std::string>& editionSheets)
	{
		std::set<std::string> lacking;
		for (const std::string& sheet : SheetsOf(file)) {
			if (!editionSheets.contains(sheet)) {
				lacking.insert(sheet);
			}
		}
		return lacking;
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

	/**
		For each shipped actor file some preload asks for, the first event and parameters found that
		ask for it: all parameters zero first, then one byte at a time over its values, each marked
		when its preload also asks for a file that is not shipped (which logs an error). Every
		spawnable event is tried; files no preload asks for (the characters', the shots', what the
		level itself loads) are absent.
	*/
	inline std::map<std::string, Request> FindRequests()
	{
		Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
		std::vector<std::pair<std::string, Zelk2::Resources::Metadata*>> shipped;
		for (const std::string& file : ActorFiles()) {
			Zelk2::Resources::Metadata* metadata = resolver.RequestMetadata(Testing::view(file), false);
			if (metadata == nullptr) {
				ADD_FAILURE() << "the shipped file " << file << " is not mounted";
				continue;
			}
			shipped.emplace_back(file, metadata);
		}

		Zelk2::Events::EventSpawner spawner(nullptr);
		std::map<std::string, Request> found;
		auto attempt = [&](Zelk2::EventType type, const Parameters& params) {
			resolver.MarkCachedContentUnreferenced();
			spawner.PreloadEvent(type, params.data());
			for (const auto& [file, metadata] : shipped) {
				if ((metadata->Flags & Zelk2::Resources::ContentFlags::Referenced) != 0 && !found.contains(file)) {
					found[file] = Request{type, params};
				}
			}
		};
		for (std::uint16_t t = 0; t < Zelk2::EventTypeCount; t++) {
			const Zelk2::EventType type = Zelk2::EventType(t);
			const Zelk2::Events::EventSpawner::SpawnableEvent* spawnable = spawner.FindSpawnable(type);
			if (spawnable == nullptr || spawnable->Preload == nullptr) {
				continue;
			}
			attempt(type, Parameters{});
			for (std::size_t byte = 0; byte < ParameterCount; byte++) {
				for (std::uint32_t value = 1; value < 256; value++) {
					Parameters params{};
					params[byte] = std::uint8_t(value);
					attempt(type, params);
				}
			}
		}
		// A file that is not there is never cached, so asking for it again logs its error again.
		std::map<std::pair<std::uint16_t, Parameters>, bool> unshipped;
		Testing::LogCapture log;
		for (auto& [file, request] : found) {
			const auto key = std::make_pair(std::uint16_t(request.type), request.params);
			if (!unshipped.contains(key)) {
				log.clear();
				spawner.PreloadEvent(request.type, request.params.data());
				unshipped[key] = (log.count(Haxel::TraceLevel::Error) != 0);
			}
			request.asksForUnshipped = unshipped[key];
		}
		// Nothing stays marked unreferenced for the caller's next loading scope.
		for (const auto& [file, metadata] : shipped) {
			metadata->MarkReferenced();
		}
		return found;
	}

	/** A file's request for a failure's message: "<event> [bytes]". */
	inline std::string Describe(const Request& request)
	{
		std::string text = std::to_string(std::uint16_t(request.type)) + " [";
		for (std::size_t i = 0; i < ParameterCount; i++) {
			text += (i > 0 ? " " : "") + std::to_string(request.params[i]);
		}
		return text + "]";
	}
}
