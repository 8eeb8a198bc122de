// Writes the shipped metadata of the actors, "Metadata/<path>.res" for every path an actor class (or
// the level start) may request, from two sources and nothing typed here: the classes' content tables
// (Sources/Zelk2/Actors/ActorContentList.h: paths, states by name, sound names) and the mapping source
// (Sources/Zelk2/Actors/ActorMetadata.txt: per file, each state's sheet and each sound's samples).
// The sheets and samples are those the conversion of the user's legacy data writes, checked against
// its own animation and sample tables for every edition; a sheet that some edition lacks is marked
// "Deferred", so that a level on that edition's data loads it only when it is first shown.
//
// It refuses (and writes nothing): a path no table names or a table path without a file; a state or
// sound a file's classes name that the file does not map, or a row that names none of theirs; a
// state or sound mapped twice; a sheet or sample no edition has; a malformed line.
//
// Usage: zelk2_actor_content_generator <mapping source> <output folder> [<list of writes>]
// The third argument, when given, receives one line per written file and per mapped row (used by
// the tests to tell what the generator decided).

#include "Zelk2/Actors/ActorContentList.h"
#include "Zelk2/Compatibility/AnimSetMapping.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using Zelk2::Actors::ContentState;
using Zelk2::Actors::ContentTable;
using Zelk2::Compatibility::AnimSetMapping;
using Zelk2::Compatibility::ZT2Version;

namespace
{
	std::string text(Haxel::Containers::StringView view)
	{
		return std::string(view.data(), view.size());
	}

	/** One state's row: its sheet (empty: none in any edition) and how the sheet is played. */
	struct StateRow
	{
		std::string State;
		std::string Sheet;
		std::int64_t FrameOffset = 0;
		/** 0: the rest of the sheet. */
		std::int64_t FrameCount = 0;
		/** 0: the sheet's own rate. */
		double FrameRate = 0.0;
		bool Once = false;
		std::int64_t PaletteOffset = 0;
		bool Deferred = false;
		std::string Reason;
		int Line = 0;
	};

	struct SoundRow
	{
		std::string Name;
		/** Empty: no sample in any edition. */
		std::vector<std::string> Samples;
		std::string Reason;
		int Line = 0;
	};

	struct FileBlock
	{
		std::string Path;
		bool HasBox = false;
		std::int64_t BoxWidth = 0;
		std::int64_t BoxHeight = 0;
		bool Deferred = false;
		std::vector<StateRow> States;
		std::vector<SoundRow> Sounds;
		int Line = 0;
	};

	struct Mapping
	{
		std::vector<FileBlock> Files;
	};

	int errors = 0;
	std::string sourceName;

	void fail(int line, const std::string& message)
	{
		std::fprintf(stderr, "%s:%d: %s\n", sourceName.c_str(), line, message.c_str());
		errors++;
	}

	std::vector<std::string> words(const std::string& s)
	{
		std::vector<std::string> result;
		std::istringstream in(s);
		std::string word;
		while (in >> word) {
			result.push_back(word);
		}
		return result;
	}

	bool parseInteger(const std::string& s, std::int64_t& value)
	{
		if (s.empty()) {
			return false;
		}
		char* end = nullptr;
		value = std::strtoll(s.c_str(), &end, 0);
		return end != nullptr && *end == '\0';
	}

	/** Splits "<left> = <right> ; <reason>" into its three parts; the reason is optional. */
	bool splitRow(const std::string& line, std::string& left, std::string& right, std::string& reason)
	{
		const std::size_t semicolon = line.find(';');
		const std::string body = line.substr(0, semicolon);
		reason = (semicolon == std::string::npos ? std::string() : line.substr(semicolon + 1));
		while (!reason.empty() && reason.front() == ' ') {
			reason.erase(reason.begin());
		}
		const std::size_t equals = body.find('=');
		if (equals == std::string::npos) {
			return false;
		}
		left = body.substr(0, equals);
		right = body.substr(equals + 1);
		return true;
	}

	void parseState(FileBlock& file, const std::string& line, int number)
	{
		std::string left, right, reason;
		if (!splitRow(line, left, right, reason)) {
			fail(number, "expected \"<state> = <sheet> ...\"");
			return;
		}
		const std::vector<std::string> name = words(left);
		const std::vector<std::string> parts = words(right);
		if (name.size() != 1 || parts.empty()) {
			fail(number, "expected one state name and a sheet (or none)");
			return;
		}
		StateRow row;
		row.State = name[0];
		row.Reason = reason;
		row.Line = number;
		row.Sheet = (parts[0] == "none" ? std::string() : parts[0]);
		for (std::size_t i = 1; i < parts.size(); i++) {
			const std::string& word = parts[i];
			std::int64_t value = 0;
			if (word == "once") {
				row.Once = true;
			} else if (word == "deferred") {
				row.Deferred = true;
			} else if ((word == "from" || word == "count" || word == "palette") && i + 1 < parts.size() && parseInteger(parts[i + 1], value) &&
					   value >= 0) {
				(word == "from" ? row.FrameOffset : word == "count" ? row.FrameCount : row.PaletteOffset) = value;
				i++;
			} else if (word == "rate" && i + 1 < parts.size() && std::atof(parts[i + 1].c_str()) > 0.0) {
				row.FrameRate = std::atof(parts[i + 1].c_str());
				i++;
			} else {
				fail(number, "unknown attribute \"" + word + "\"");
			}
		}
		// A sheet's rate covers all its frames: a part of it would play slower than the sheet unless
		// the row gives its own rate. A single frame is a still and needs none.
		if (row.FrameCount > 1 && row.FrameRate == 0.0) {
			fail(number, "a part of a sheet needs its own rate");
		}
		if (row.Sheet.empty() && parts.size() > 1) {
			fail(number, "a state without a sheet takes no attributes");
		}
		if (row.Sheet.empty() && row.Reason.empty()) {
			fail(number, "a state without a sheet needs its reason");
		}
		file.States.push_back(row);
	}

	void parseSound(FileBlock& file, const std::string& line, int number)
	{
		std::string left, right, reason;
		if (!splitRow(line, left, right, reason)) {
			fail(number, "expected \"sound <name> = <sample> ...\"");
			return;
		}
		const std::vector<std::string> name = words(left);
		const std::vector<std::string> samples = words(right);
		if (name.size() != 2 || samples.empty()) {
			fail(number, "expected one sound name and its samples (or none)");
			return;
		}
		SoundRow row;
		row.Name = name[1];
		row.Reason = reason;
		row.Line = number;
		if (!(samples.size() == 1 && samples[0] == "none")) {
			row.Samples = samples;
		} else if (reason.empty()) {
			fail(number, "a sound without samples needs its reason");
		}
		file.Sounds.push_back(row);
	}

	bool readMapping(const std::string& path, Mapping& mapping)
	{
		std::ifstream in(path);
		if (!in) {
			std::fprintf(stderr, "Cannot read \"%s\"\n", path.c_str());
			return false;
		}
		std::string line;
		int number = 0;
		while (std::getline(in, line)) {
			number++;
			if (line.empty() || line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#') {
				continue;
			}
			const bool indented = (line[0] == ' ' || line[0] == '\t');
			if (!indented) {
				const std::vector<std::string> parts = words(line.substr(0, line.find(';')));
				if (parts.size() < 2 || parts[0] != "file") {
					fail(number, "expected \"file <metadata path> ...\"");
					continue;
				}
				FileBlock file;
				file.Path = parts[1];
				file.Line = number;
				for (std::size_t i = 2; i < parts.size(); i++) {
					if (parts[i] == "deferred") {
						file.Deferred = true;
					} else if (parts[i] == "box" && i + 2 < parts.size() && parseInteger(parts[i + 1], file.BoxWidth) &&
							   parseInteger(parts[i + 2], file.BoxHeight)) {
						file.HasBox = true;
						i += 2;
					} else {
						fail(number, "unknown attribute \"" + parts[i] + "\"");
					}
				}
				mapping.Files.push_back(file);
				continue;
			}
			if (mapping.Files.empty()) {
				fail(number, "a row before the first file");
				continue;
			}
			const std::size_t first = line.find_first_not_of(" \t");
			const std::string row = line.substr(first);
			if (row.rfind("sound ", 0) == 0) {
				parseSound(mapping.Files.back(), row, number);
			} else {
				parseState(mapping.Files.back(), row, number);
			}
		}
		return true;
	}

	/** The editions whose conversion writes each sheet or sample ("Category/name"), as letters. */
	struct LegacyNames
	{
		std::map<std::string, std::string> Sheets;
		std::map<std::string, std::string> Samples;
	};

	LegacyNames legacyNames()
	{
		struct Edition
		{
			ZT2Version Version;
			char Letter;
		};
		const Edition editions[] = {{ZT2Version::BaseGame, 'B'}, {ZT2Version::BaseGame | ZT2Version::SharewareDemo, 'S'},
			{ZT2Version::QuietArchive, 'Q'}, {ZT2Version::WinterLark, 'W'}, {ZT2Version::YuleAnnals, 'Y'}};
		LegacyNames names;
		for (const Edition& edition : editions) {
			for (int table = 0; table < 2; table++) {
				const AnimSetMapping mapping =
					(table == 0 ? AnimSetMapping::CreateForAnimations(edition.Version) : AnimSetMapping::CreateForSamples(edition.Version));
				auto& into = (table == 0 ? names.Sheets : names.Samples);
				for (const auto& pair : mapping) {
					const AnimSetMapping::Entry& entry = pair.second;
					if (entry.Name.empty()) {
						continue;
					}
					std::string& letters = into[text(entry.Category) + "/" + text(entry.Name)];
					if (letters.find(edition.Letter) == std::string::npos) {
						letters += edition.Letter;
					}
				}
			}
		}
		return names;
	}

	std::string formatRate(double rate)
	{
		char buffer[32];
		std::snprintf(buffer, sizeof(buffer), "%g", rate);
		return buffer;
	}

	std::string quote(const std::string& s)
	{
		std::string result = "\"";
		for (char c : s) {
			if (c == '"' || c == '\\') {
				result += '\\';
			}
			result += c;
		}
		return result + "\"";
	}

	/** The classes' states and sounds of one path, in their tables' order. */
	struct Requested
	{
		std::vector<ContentState> States;
		std::vector<std::string> Sounds;
		std::vector<std::string> Owners;
	};

	std::string metadataText(const FileBlock& file, const Requested& requested, const LegacyNames& names, std::ostream& decisions)
	{
		std::map<std::string, const StateRow*> rows;
		for (const StateRow& row : file.States) {
			rows[row.State] = &row;
		}
		// States that share everything share one animation, named after the first of them.
		struct Animation
		{
			const StateRow* Row;
			bool Deferred;
			int Position;
			std::vector<std::uint32_t> States;
		};
		std::vector<Animation> animations;
		int position = -1;
		for (const ContentState& state : requested.States) {
			position++;
			const StateRow* row = rows[text(state.Name)];
			if (row->Sheet.empty()) {
				decisions << file.Path << " state " << text(state.Name) << " none\n";
				continue;
			}
			const std::string& editions = names.Sheets.at(row->Sheet);
			const bool deferred = row->Deferred || file.Deferred || editions.size() < 5;
			decisions << file.Path << " state " << text(state.Name) << " " << row->Sheet << " " << editions << "\n";
			bool merged = false;
			for (Animation& animation : animations) {
				const StateRow* other = animation.Row;
				if (other->Sheet == row->Sheet && other->FrameOffset == row->FrameOffset && other->FrameCount == row->FrameCount &&
					other->FrameRate == row->FrameRate && other->Once == row->Once && other->PaletteOffset == row->PaletteOffset &&
					animation.Deferred == deferred) {
					animation.States.push_back(std::uint32_t(state.State));
					merged = true;
					break;
				}
			}
			if (!merged) {
				animations.push_back({row, deferred, position, {std::uint32_t(state.State)}});
			}
		}

		std::string out = "{\n";
		if (file.HasBox) {
			out += "\t\"BoundingBox\": [ " + std::to_string(file.BoxWidth) + ", " + std::to_string(file.BoxHeight) + " ],\n";
		}
		out += "\t\"Animations\": {";
		for (std::size_t i = 0; i < animations.size(); i++) {
			const Animation& animation = animations[i];
			const StateRow& row = *animation.Row;
			out += (i > 0 ? ",\n" : "\n");
			// The reader takes an unset bounding box from the first animation by name: the keys begin with
			// the table position of their first state, so that it is the class's first look (its rest).
			char position[8];
			std::snprintf(position, sizeof(position), "%03d ", animation.Position);
			out += "\t\t" + quote(position + row.State) + ": { \"Path\": " + quote(row.Sheet + ".aura");
			if (row.FrameOffset != 0) {
				out += ", \"FrameOffset\": " + std::to_string(row.FrameOffset);
			}
			if (row.FrameCount != 0) {
				out += ", \"FrameCount\": " + std::to_string(row.FrameCount);
			}
			if (row.FrameRate != 0.0) {
				out += ", \"FrameRate\": " + formatRate(row.FrameRate);
			}
			if (row.Once) {
				out += ", \"Flags\": 1";
			}
			if (row.PaletteOffset != 0) {
				out += ", \"PaletteOffset\": " + std::to_string(row.PaletteOffset);
			}
			if (animation.Deferred) {
				out += ", \"Deferred\": true";
			}
			out += ", \"States\": [ ";
			for (std::size_t s = 0; s < animation.States.size(); s++) {
				out += (s > 0 ? ", " : "") + std::to_string(animation.States[s]);
			}
			out += " ] }";
		}
		out += (animations.empty() ? "},\n" : "\n\t},\n");

		std::map<std::string, const SoundRow*> sounds;
		for (const SoundRow& row : file.Sounds) {
			sounds[row.Name] = &row;
		}
		out += "\t\"Sounds\": {";
		bool first = true;
		for (const std::string& name : requested.Sounds) {
			const SoundRow& row = *sounds[name];
			if (row.Samples.empty()) {
				decisions << file.Path << " sound " << name << " none\n";
				continue;
			}
			out += (first ? "\n" : ",\n");
			first = false;
			out += "\t\t" + quote(name) + ": { \"Paths\": [ ";
			for (std::size_t s = 0; s < row.Samples.size(); s++) {
				out += (s > 0 ? ", " : "") + quote(row.Samples[s] + ".wav");
				decisions << file.Path << " sound " << name << " " << row.Samples[s] << " " << names.Samples.at(row.Samples[s]) << "\n";
			}
			out += " ] }";
		}
		out += (first ? "}\n" : "\n\t}\n");
		return out + "}\n";
	}

	bool writeFile(const std::filesystem::path& path, const std::string& content)
	{
		std::filesystem::create_directories(path.parent_path());
		std::ofstream out(path, std::ios::binary);
		out << content;
		out.close();
		if (!out) {
			std::fprintf(stderr, "Cannot write \"%s\"\n", path.string().c_str());
			return false;
		}
		return true;
	}
}

int main(int argc, char** argv)
{
	if (argc != 3 && argc != 4) {
		std::fprintf(stderr, "Usage: %s <mapping source> <output folder> [<list of writes>]\n", argc > 0 ? argv[0] : "generate-actor-content");
		return 2;
	}
	sourceName = argv[1];
	Mapping mapping;
	if (!readMapping(argv[1], mapping)) {
		return 1;
	}
	const LegacyNames names = legacyNames();

	// What every path's requesters name, merged in table order.
	std::map<std::string, Requested> requested;
	for (const ContentTable* table : Zelk2::Actors::ContentTables) {
		std::vector<std::string> paths;
		for (const auto& path : table->MetadataPaths) {
			paths.push_back(text(path));
		}
		for (const auto& kind : table->KindPaths) {
			paths.push_back(text(kind.Path));
		}
		for (const std::string& path : paths) {
			Requested& into = requested[path];
			into.Owners.push_back(text(table->Owner));
			std::vector<ContentState> states;
			std::vector<Haxel::Containers::StringView> soundNames;
			for (const ContentTable* from = table; from != nullptr; from = from->Base) {
				states.insert(states.end(), from->States.begin(), from->States.end());
				soundNames.insert(soundNames.end(), from->Sounds.begin(), from->Sounds.end());
			}
			for (const ContentState& state : states) {
				bool known = false;
				for (const ContentState& other : into.States) {
					if (other.Name == state.Name) {
						known = true;
						if (other.State != state.State) {
							std::fprintf(stderr, "%s: state \"%s\" of %s has another value in another class\n", path.c_str(),
								text(state.Name).c_str(), text(table->Owner).c_str());
							errors++;
						}
					} else if (other.State == state.State) {
						std::fprintf(stderr, "%s: states \"%s\" and \"%s\" of %s have the same value\n", path.c_str(),
							text(other.Name).c_str(), text(state.Name).c_str(), text(table->Owner).c_str());
						errors++;
					}
				}
				if (!known) {
					into.States.push_back(state);
				}
			}
			for (const auto& sound : soundNames) {
				if (std::find(into.Sounds.begin(), into.Sounds.end(), text(sound)) == into.Sounds.end()) {
					into.Sounds.push_back(text(sound));
				}
			}
		}
	}

	std::set<std::string> mapped;
	for (const FileBlock& file : mapping.Files) {
		if (!mapped.insert(file.Path).second) {
			fail(file.Line, "\"" + file.Path + "\" is mapped twice");
			continue;
		}
		auto found = requested.find(file.Path);
		if (found == requested.end()) {
			fail(file.Line, "no class requests \"" + file.Path + "\"");
			continue;
		}
		const Requested& wanted = found->second;
		std::set<std::string> states, sounds;
		for (const StateRow& row : file.States) {
			if (!states.insert(row.State).second) {
				fail(row.Line, "state \"" + row.State + "\" is mapped twice");
			}
			bool named = false;
			for (const ContentState& state : wanted.States) {
				named = named || text(state.Name) == row.State;
			}
			if (!named) {
				fail(row.Line, "no class requesting \"" + file.Path + "\" names the state \"" + row.State + "\"");
			}
			if (!row.Sheet.empty() && !names.Sheets.contains(row.Sheet)) {
				fail(row.Line, "no edition's conversion writes the sheet \"" + row.Sheet + "\"");
			}
		}
		for (const ContentState& state : wanted.States) {
			if (!states.contains(text(state.Name))) {
				fail(file.Line, "\"" + file.Path + "\" does not map the state \"" + text(state.Name) + "\"");
			}
		}
		for (const SoundRow& row : file.Sounds) {
			if (!sounds.insert(row.Name).second) {
				fail(row.Line, "sound \"" + row.Name + "\" is mapped twice");
			}
			if (std::find(wanted.Sounds.begin(), wanted.Sounds.end(), row.Name) == wanted.Sounds.end()) {
				fail(row.Line, "no class requesting \"" + file.Path + "\" plays the sound \"" + row.Name + "\"");
			}
			for (const std::string& sample : row.Samples) {
				if (!names.Samples.contains(sample)) {
					fail(row.Line, "no edition's conversion writes the sample \"" + sample + "\"");
				}
			}
		}
		for (const std::string& sound : wanted.Sounds) {
			if (!sounds.contains(sound)) {
				fail(file.Line, "\"" + file.Path + "\" does not map the sound \"" + sound + "\"");
			}
		}
	}
	for (const auto& [path, wanted] : requested) {
		if (!mapped.contains(path)) {
			std::fprintf(stderr, "%s: \"%s\", requested by %s, has no file in the mapping\n", sourceName.c_str(), path.c_str(),
				wanted.Owners.front().c_str());
			errors++;
		}
	}
	if (errors > 0) {
		std::fprintf(stderr, "%d errors; nothing written\n", errors);
		return 1;
	}

	const std::filesystem::path folder = argv[2];
	std::ostringstream decisions;
	bool written = true;
	for (const FileBlock& file : mapping.Files) {
		decisions << file.Path << " file\n";
		const std::string content = metadataText(file, requested.at(file.Path), names, decisions);
		written = writeFile(folder / "Metadata" / (file.Path + ".res"), content) && written;
	}
	if (argc == 4) {
		written = writeFile(argv[3], decisions.str()) && written;
	}
	return (written ? 0 : 1);
}
