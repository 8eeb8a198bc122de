#pragma once

// Which event, with which parameter bytes, makes the level ask for each shipped actor file
// (`FindRequests`), for the level-start test of every kind over each edition
// (ShippedKindsLevelStartTest): every
// spawnable event of the spawner's table is preloaded over every value of every parameter byte, and
// after each call the resolver tells which of the shipped files it was asked for (a request marks
// the file's cached record referenced). Derived from the spawner's table and the shipped folder
// alone, so that a class joining either is covered with no change here. Also the sheets each
// shipped file names and the sheets an edition's converted data holds, to tell a file an edition
// lacks looks of. The shipped files are read through ShippedMetadataReading.h. The resolver must have
// the shipped files mounted (the content folder of a test).

#include "../Compatibility/Fixtures/EditionLibraryWriter.h"
#include "ShippedMetadataReading.h"

#include <Support/TestSupport.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Events/EventSpawner.h>
#include <Zelk2/EventType.h>
#include <Zelk2/Resources/Metadata.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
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
		/** Every shipped file the same preload asks for: a kind shows the looks of all of them. */
		std::vector<std::string> asks;
	};

	/** Every shipped actor file (the screens' files under "UI/" are not actors'), as a metadata path without ".res". */
	inline std::vector<std::string> ActorFiles()
	{
		const std::set<std::string> files = ShippedMetadataReading::ShippedActorFiles();
		return {files.begin(), files.end()};
	}

	/** Writes every shipped actor file into `write(relative path, bytes)`, as "Metadata/<path>.res". */
	template<class Write>
	void WriteActorFiles(Write&& write)
	{
		for (const std::string& file : ActorFiles()) {
			write("Metadata/" + file + ".res", ShippedMetadataReading::ReadShipped(file));
		}
	}

	/** The sheets a shipped file names, "Category/name" without ".aura", each once. */
	inline std::set<std::string> SheetsOf(const std::string& file)
	{
		std::set<std::string> sheets;
		for (const ShippedMetadataReading::ShippedAnimation& animation : ShippedMetadataReading::ShippedAnimations(ShippedMetadataReading::ReadShipped(file))) {
			sheets.insert(animation.sheet);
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

	using ShippedMetadataReading::ConvertedEdition;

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
			std::vector<std::string> asked;
			for (const auto& [file, metadata] : shipped) {
				if ((metadata->Flags & Zelk2::Resources::ContentFlags::Referenced) != 0) {
					asked.push_back(file);
				}
			}
			for (const std::string& file : asked) {
				if (!found.contains(file)) {
					found[file] = Request{type, params, false, asked};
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
