// The second conversion step: levels, episodes and tile sets of the legacy folder into the cache's
// "Episodes" and "Tilesets" folders, with the built-in table that files the official levels under
// their episodes in playing order.

#include "Zelk2/Compatibility/AssetConverter.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/StringUtils.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Base/HashMap.h"
#include "Zelk2/Compatibility/EventConverter.h"
#include "Zelk2/Compatibility/ZT2Episode.h"
#include "Zelk2/Compatibility/ZT2Level.h"
#include "Zelk2/Compatibility/ZT2Tileset.h"

#include <memory>
#include <utility>

using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::Containers::StringUtils::lowercase;
using Haxel::IO::FileSystem;

namespace Zelk2::Compatibility
{
	namespace
	{
		/** Episode and file-name prefix of a level of the official episodes. */
		struct KnownLevel
		{
			// Folder below the episodes folder that receives the level's file; also the episode
			// half of a link that names the level.
			String Episode;
			// Put before the level name with an underscore: "01" and "colon1" give "01_colon1".
			// When empty, the file keeps its plain name.
			String Prefix;
		};
		using KnownLevelTable = Vorn::HashMap<String, KnownLevel>;
		using NameSet = Vorn::HashMap<String, bool>;

		// A row holds plain character pointers so that the table can be a compile-time constant;
		// buildKnownLevels() turns it into strings for lookup.
		struct KnownLevelRow
		{
			const char* Episode;
			const char* Level;
			const char* Prefix;
		};

		// Level is the lookup key, in lower case and without extension, so a level can belong to
		// one episode only. Prefixes may repeat inside an episode, because the level name follows
		// them: the two "bonus" rows of "flash" become "bonus_garglair" and "bonus_tube3".
		constexpr KnownLevelRow KnownLevels[] = {
			{"prince", "trainer", ""},
			{"prince", "castle1", "01"},
			{"prince", "castle1n", "02"},
			{"prince", "carrot1", "03"},
			{"prince", "carrot1n", "04"},
			{"prince", "labrat1", "05"},
			{"prince", "labrat2", "06"},
			{"prince", "labrat3", "bonus"},
			{"rescue", "colon1", "01"},
			{"rescue", "colon2", "02"},
			{"rescue", "psych1", "03"},
			{"rescue", "psych2", "04"},
			{"rescue", "beach", "05"},
			{"rescue", "beach2", "06"},
			{"rescue", "psych3", "bonus"},
			{"flash", "diam1", "01"},
			{"flash", "diam3", "02"},
			{"flash", "tube1", "03"},
			{"flash", "tube2", "04"},
			{"flash", "medivo1", "05"},
			{"flash", "medivo2", "06"},
			{"flash", "garglair", "bonus"},
			{"flash", "tube3", "bonus"},
			{"monk", "jung1", "01"},
			{"monk", "jung2", "02"},
			{"monk", "hell", "03"},
			{"monk", "hell2", "04"},
			{"monk", "damn", "05"},
			{"monk", "damn2", "06"},
			{"share", "share1", "01"},
			{"share", "share2", "02"},
			{"share", "share3", "03"},
			{"xmas99", "xmas1", "01"},
			{"xmas99", "xmas2", "02"},
			{"xmas99", "xmas3", "03"},
			{"quieta", "easter1", "01"},
			{"quieta", "easter2", "02"},
			{"quieta", "easter3", "03"},
			{"quieta", "haunted1", "04"},
			{"quieta", "haunted2", "05"},
			{"quieta", "haunted3", "06"},
			{"quieta", "town1", "07"},
			{"quieta", "town2", "08"},
			{"quieta", "town3", "09"},
			{"vq17", "vq17_level00", ""},
			{"vq17", "vq17_level01", ""},
			{"vq17", "vq17_level01_save", ""},
			{"vq17", "vq17_level02", ""},
			{"vq17", "vq17_level02_save", ""},
			{"vq17", "vq17_level03", ""},
			{"vq17", "vq17_level03_save", ""},
			{"vq17", "vq17_level04", ""},
			{"vq17", "vq17_level04_save", ""},
			{"vq17", "vq17_level05", ""},
			{"vq17", "vq17_level05_save", ""},
			{"vq17", "vq17_level06", ""},
			{"vq17", "vq17_level06_save", ""},
			{"vq17", "vq17_level07", ""},
			{"vq17", "vq17_level07_save", ""},
			{"vq17", "vq17_ending", ""},
			{"vq17", "vq17_guardian", ""},
			{"vq18", "vq18_level01", ""},
			{"vq18", "vq18_level02", ""},
			{"vq18", "vq18_level03", ""},
			{"vq18", "vq18_level04", ""},
			{"vq18", "vq18_level05", ""},
			{"vq18", "vq18_level06", ""},
			{"vq18", "vq18_level07", ""},
			{"vq18", "vq18_save01", ""},
			{"vq18", "vq18_save02", ""},
			{"vq18", "vq18_save03", ""},
			{"vq18", "vq18_save04", ""},
			{"vq18", "vq18_save05", ""},
			{"vq18", "vq18_save06", ""},
			{"vq18", "vq18_save07", ""},
			{"vq18", "vq18_ending", ""},
			{"vq18", "vq18_guardian", ""},
			{":end", "end", ""},
			{":end", "endepis", ""},
			{":credits", "ending", ""},
		};
		// Catches a row lost or added by accident; the number has to change together with the
		// table.
		static_assert(sizeof(KnownLevels) / sizeof(KnownLevels[0]) == 80);

		// Episode names the official filter accepts. "xmas98" and "vq24" have no rows in
		// KnownLevels, so a level reached only through them passes the filter by the chain walk,
		// and without a row of its own it is filed under "unknown".
		constexpr const char* OfficialEpisodes[] = {"prince", "rescue", "flash", "monk", "share", "xmas98", "xmas99", "quieta", "vq17", "vq18", "vq24"};
		// Named explicitly because a multiplayer level need not be on the chain of any episode,
		// and the chain walk of buildFilters() would then miss it. The three are repeated in the
		// official list, since only one of the two lists is applied.
		constexpr const char* SharewareMultiplayerLevels[] = {"sharectf", "sharect2", "sharetrs"};
		constexpr const char* OfficialMultiplayerLevels[] = {"battle1", "battle2", "battle3", "race1", "race2", "race3", "treasur1", "treasur2",
			"treasur3", "capture1", "capture2", "capture3", "sharectf", "sharect2", "sharetrs", "abattle1", "arace1", "arace2", "battlea",
			"xmbattle1", "xmbattle2"};
		// Tracks added to the copy list when the source folder has them, whether or not a
		// converted level plays them.
		constexpr const char* BuiltInMusic[] = {"menu.qzb", "bonus2.qzb", "bonus3.qzb", "intro.qzb", "ending.qzb"};
		constexpr StringView DataFileMarker = "-mlle-data-";

		KnownLevelTable buildKnownLevels()
		{
			KnownLevelTable table;
			table.reserve(sizeof(KnownLevels) / sizeof(KnownLevels[0]));
			for (const KnownLevelRow& row : KnownLevels) {
				table.emplace(String(row.Level), KnownLevel{String(row.Episode), String(row.Prefix)});
			}
			return table;
		}

		// Translates a level name found in a link into the episode and name it has after
		// conversion. "castle1" gives "prince" and "01_castle1", "trainer" gives "prince" and
		// "trainer", and a name outside the table keeps its text with an empty episode. It has to
		// stay in step with outputPath(), or links would point to files that were written under
		// another name.
		ZT2Level::LevelToken levelToken(const KnownLevelTable& table, StringView name)
		{
			const auto found = table.find(String(name));
			if (found == table.end()) {
				return {String(), String(name)};
			}
			const KnownLevel& known = found->second;
			if (known.Prefix.empty()) {
				return {known.Episode, String(name)};
			}
			if (known.Prefix.hasPrefix(":")) {
				return {known.Episode, known.Prefix};
			}
			return {known.Episode, String::concatenate(known.Prefix, "_", name)};
		}

		ZT2Level::LevelTokenConversion levelTokenConversion(const KnownLevelTable& table)
		{
			// Captures the table by reference, so the table must outlive the returned function;
			// ConvertLevels() keeps it alive for the whole step.
			return [&table](StringView name) { return levelToken(table, name); };
		}

		/** Where the level `name` (lower case, without extension) is written. */
		String outputPath(const KnownLevelTable& table, StringView episodesPath, StringView name)
		{
			// The extension is joined first, so the prefix branch below yields "01_castle1.qzl"
			// for "castle1". A name outside the table goes to the "unknown" folder, which keeps
			// custom levels apart from the official episodes.
			const String fileName = String::concatenate(name, ".qzl");
			const auto found = table.find(String(name));
			if (found == table.end()) {
				return FileSystem::CombinePath({episodesPath, "unknown", fileName});
			}
			const KnownLevel& known = found->second;
			if (known.Prefix.empty()) {
				return FileSystem::CombinePath({episodesPath, known.Episode, fileName});
			}
			return FileSystem::CombinePath({episodesPath, known.Episode, String::concatenate(known.Prefix, "_", fileName)});
		}

		bool isOfficialEpisode(StringView name)
		{
			for (const char* candidate : OfficialEpisodes) {
				if (name == candidate) {
					return true;
				}
			}
			return false;
		}

		/** Whether the filter of `options` takes the episode `name` (not used for "home"). */
		bool isSelectedEpisode(const AssetConverter::ConversionOptions& options, StringView name)
		{
			// Tested first, so that the shareware filter wins when both options are set.
			if (options.SharewareOnly) {
				return name == "share";
			}
			if (options.OfficialOnly) {
				return isOfficialEpisode(name);
			}
			return true;
		}

		/** The path up to its last "." (the whole path without one) with ".qzas". */
		String scriptPath(StringView path)
		{
			// The dot is searched in the file name only: in "my.folder/level" a search of the
			// whole path would cut at the folder's dot. The found view points into `path`, which
			// is why its address can serve as the end of the prefix.
			const StringView fileName = FileSystem::GetFileName(path);
			const StringView dot = fileName.findLast('.');
			const StringView stem = (dot.data() != nullptr ? path.prefix(dot.data()) : path);
			return String::concatenate(stem, ".qzas");
		}

		/** The source file `name` matched without regard to case, when it is readable; empty otherwise. */
		String findReadable(StringView directory, StringView name)
		{
			// Callers get the path as it is spelled on disk, which matters on file systems that
			// tell upper from lower case.
			String path = FileSystem::FindPathCaseInsensitive(FileSystem::CombinePath(directory, name));
			if (path.empty() || !FileSystem::IsReadableFile(path)) {
				return {};
			}
			return path;
		}

		/** Copies through a temporary file, so that the target is either the whole copy or not there. */
		bool copyWhole(StringView source, StringView target)
		{
			// The temporary file lies beside the target, so the final move is a rename within one
			// folder.
			const String partial = String::concatenate(target, ".part");
			if (FileSystem::Copy(source, partial) && FileSystem::Move(partial, target)) {
				return true;
			}
			// Reached when either the copy or the move failed; a half-written temporary file must
			// not stay in the cache.
			FileSystem::RemoveFile(partial);
			return false;
		}

		/** A name read from a level that may be joined to a folder: one plain path component. */
		bool isPlainName(StringView name)
		{
			// The empty name is refused here because joining it to a folder would give the folder
			// itself.
			return !name.empty() && ZT2Level::IsPlainName(name);
		}

		/** A tile set as the level file names it: lower case, without ".qzt". */
		String tilesetName(StringView name)
		{
			// Lowering comes before the suffix test, so "Castle1.QZT" and "castle1" both become
			// "castle1" and count as one tile set in the set of used names.
			String lower = lowercase(name);
			if (lower.hasSuffix(".qzt")) {
				return String(StringView(lower).exceptSuffix(4));
			}
			return lower;
		}

		void addName(NameSet& set, StringView name)
		{
			// Levels may have no music or no tile set; an empty name must not become a file to
			// look for. The set is a map whose value carries no information.
			if (!name.empty()) {
				set.emplace(String(name), true);
			}
		}

		struct Filters
		{
			// While false, ConvertLevel() does not look at the two sets, so their being empty does
			// not exclude anything.
			bool Active = false;
			// Levels on the chain of an episode that could be opened, whichever filter is set;
			// "home" does not count.
			NameSet Reachable;
			// Levels the official or shareware filter lets through: chains of selected episodes,
			// known levels that are reachable, and the fixed multiplayer lists.
			NameSet Allowed;
		};

		// Decides beforehand which levels ConvertLevel() may take, because a level file alone does
		// not tell which episode leads to it. It needs the complete list of level files before the
		// first chain is followed, hence the separate pass over the folder.
		void buildFilters(StringView sourcePath, const AssetConverter::ConversionOptions& options, Filters& filters)
		{
			filters.Active = true;
			ZT2Level::LevelPathMap levelPaths;
			SmallVector<String, 0> episodePaths;
			for (const StringView entry : FileSystem::Directory(sourcePath, FileSystem::EnumerationOptions(std::uint32_t(FileSystem::EnumerationOptions::SkipDirectories)))) {
				const String extension = FileSystem::GetExtension(entry);
				if (extension == "qzl") {
					// Keyed by lower-case name, the form in which the sets are searched later; the
					// value keeps the spelling on disk for opening.
					levelPaths.emplace(lowercase(FileSystem::GetFileNameWithoutExtension(entry)), String(entry));
				} else if (extension == "qze" || extension == "qzpe") {
					episodePaths.push_back(String(entry));
				}
			}

			for (const String& path : episodePaths) {
				ZT2Episode episode;
				// An unreadable episode contributes nothing, and "home" is left out so that levels
				// reached only from there do not pass as episode levels.
				if (!episode.Open(path) || episode.Name == "home") {
					continue;
				}
				StringView firstLevel = episode.FirstLevel;
				// The map keys have no extension, so "castle1.qzl" must be cut to "castle1" before
				// the lookup. Both accepted endings are four characters long.
				if (firstLevel.hasSuffix(".qzl") || firstLevel.hasSuffix(".lev")) {
					firstLevel = firstLevel.exceptSuffix(4);
				}
				const auto start = levelPaths.find(String(firstLevel));
				if (start == levelPaths.end()) {
					continue;
				}
				// The chain is walked for each episode, selected or not, since Reachable answers a
				// different option than Allowed.
				ZT2Level::WalkLevelChain(levelPaths, start->second, filters.Reachable);
				if (isSelectedEpisode(options, episode.Name)) {
					ZT2Level::WalkLevelChain(levelPaths, start->second, filters.Allowed);
				}
			}

			// Picks up official levels that were reached through an episode which is itself not
			// selected. With the official filter, "castle1" is allowed by its "prince" row even if
			// only a custom episode leads to it.
			for (const KnownLevelRow& row : KnownLevels) {
				if (filters.Reachable.find(String(row.Level)) != filters.Reachable.end() && isSelectedEpisode(options, row.Episode)) {
					addName(filters.Allowed, row.Level);
				}
			}
			if (options.SharewareOnly) {
				for (const char* level : SharewareMultiplayerLevels) {
					addName(filters.Allowed, level);
				}
			} else if (options.OfficialOnly) {
				for (const char* level : OfficialMultiplayerLevels) {
					addName(filters.Allowed, level);
				}
			}
		}

		/** Everything one call shares between the entries it handles. */
		struct LevelConversion
		{
			// A view of the string held by ConvertLevels(), which must live as long as this
			// object. The reference members below depend on their owners in the same way.
			StringView SourcePath;
			String EpisodesPath;
			bool Recreate;
			const AssetConverter::ConversionOptions& Options;
			const KnownLevelTable& KnownLevels;
			EventConverter& Events;
			Filters& Filter;
			// Set before the folder is enumerated, because "xmas98" may come up earlier than
			// "xmas99" and must already know that it has to give way.
			bool HasNewHolidayEpisode;
			// Filled by ConvertLevel() and read after the last level, so a tile set shared by many
			// levels is converted once.
			NameSet UsedTilesets;
			// File names with extension, collected from the levels and completed with the built-in
			// tracks before CopyMusic() runs.
			NameSet UsedMusic;

			void ConvertLevel(StringView path, const ConversionProgress& progress)
			{
				const StringView name = FileSystem::GetFileNameWithoutExtension(path);
				const String lowerName = lowercase(name);
				// Further layers of another level, read by that level.
				if (StringView(lowerName).contains(DataFileMarker)) {
					return;
				}
				if (Filter.Active) {
					// Both conditions must hold when both kinds of option are set. With
					// OfficialOnly and EpisodeLevelsOnly, "battle1" is in Allowed, but it is still
					// skipped unless an episode's chain reaches it.
					const bool allowed = ((Options.OfficialOnly || Options.SharewareOnly) ? Filter.Allowed.find(lowerName) != Filter.Allowed.end() : true) &&
						(Options.EpisodeLevelsOnly ? Filter.Reachable.find(lowerName) != Filter.Reachable.end() : true);
					if (!allowed) {
						if (Options.SkippedLevels != nullptr) {
							Options.SkippedLevels->push_back(lowerName);
						}
						return;
					}
				}
				// Tested before opening, so an update run costs little for levels already present.
				// Such a level also adds no tile set or music, which limits the later steps to
				// what newly converted levels use.
				if (!Recreate && FileSystem::FileExists(outputPath(KnownLevels, EpisodesPath, lowerName))) {
					return;
				}

				std::unique_ptr<ZT2Level> level = std::make_unique<ZT2Level>();
				if (!level->Open(path, false)) {
					return;
				}
				// From here on the name the level took on when it was opened decides the place,
				// the same name its own conversion code sees.
				const String output = outputPath(KnownLevels, EpisodesPath, level->_levelFileName);
				if (!FileSystem::CreateDirectories(FileSystem::GetDirectoryName(output))) {
					LOGE("Cannot create the folder of \"{}\"", output);
				}
				const bool converted = level->Convert(output, Events, levelTokenConversion(KnownLevels), progress);

				// Collected whether or not the conversion succeeded; only the script copy below
				// depends on the result.
				addName(UsedTilesets, tilesetName(level->_tilesetName));
				for (const ZT2Level::ExtraTilesetSection& extra : level->_extraTilesets) {
					addName(UsedTilesets, tilesetName(extra.Name));
				}
				if (!level->_musicName.empty()) {
					String music = lowercase(level->_musicName);
					// A level may name its music without extension: "Menu" becomes "menu.qzb", and
					// a name that contains a dot is kept.
					if (!music.contains('.')) {
						music = String::concatenate(music, ".qzb");
					}
					addName(UsedMusic, music);
				}
				// These names were added by event conversion during Convert(), so they can be read
				// only after it.
				for (const String& music : level->_eventMusicNames) {
					addName(UsedMusic, music);
				}

				// The script must carry the converted level's name, prefix included:
				// "castle1.qzas" is stored as "01_castle1.qzas". A script that cannot be copied
				// does not undo the level.
				if (converted) {
					const String script = FileSystem::FindPathCaseInsensitive(scriptPath(path));
					if (!script.empty() && FileSystem::IsReadableFile(script)) {
						static_cast<void>(copyWhole(script, scriptPath(output)));
					}
				}
			}

			void ConvertEpisode(StringView path)
			{
				if (!Recreate) {
					String name = lowercase(FileSystem::GetFileNameWithoutExtension(path));
					// The older holiday episode is written under the newer name, so its existing
					// output has to be looked for there; otherwise it would be converted again on
					// each update.
					if (name == "xmas98") {
						name = "xmas99";
					}
					if (FileSystem::FileExists(FileSystem::CombinePath(EpisodesPath, String::concatenate(name, ".qze")))) {
						return;
					}
				}

				ZT2Episode episode;
				if (!episode.Open(path)) {
					return;
				}
				// Both episodes would be written to "xmas99.qze", so the older one gives way when
				// the source has the newer one.
				if (HasNewHolidayEpisode && episode.Name == "xmas98") {
					return;
				}
				// "home" passes both filters, because it is the entry to custom levels and not an
				// episode of the official list.
				if (episode.Name != "home" && (Options.SharewareOnly || Options.OfficialOnly) && !isSelectedEpisode(Options, episode.Name)) {
					return;
				}
				// "home" gets the highest position value, 0xFFFF, and an episode whose position is
				// -1 gets the one just below, 0xFFFE, so the two stay distinguishable.
				if (episode.Name == "home") {
					episode.FirstLevel = ":custom-levels";
					episode.Position = 0xFFFF;
				} else if (episode.Position == -1) {
					episode.Position = 0xFFFE;
				}

				const StringView fileName = (episode.Name == "xmas98" ? StringView("xmas99") : StringView(episode.Name));
				const String output = FileSystem::CombinePath(EpisodesPath, String::concatenate(fileName, ".qze"));
				static_cast<void>(episode.Convert(output, levelTokenConversion(KnownLevels), [](ZT2Episode* e) { return ZT2Episode::DefaultDisplayName(e); },
					[](ZT2Episode* e) { return ZT2Episode::DefaultLinks(e); }));
			}

			void CopyMusic(StringView targetPath)
			{
				LOGI("Copying used music...");
				const String musicPath = FileSystem::CombinePath(targetPath, "Music");
				if (!FileSystem::CreateDirectories(musicPath)) {
					LOGE("Cannot create \"{}\"", musicPath);
				}
				std::int32_t copied = 0;
				for (const auto& [name, unused] : UsedMusic) {
					// Names come from the levels: nothing may be copied from or to outside the two folders.
					const String source = (isPlainName(name) ? findReadable(SourcePath, name) : String());
					// Also reached for a name that is not a plain path component; the loop goes on
					// with the next track, since missing music is no reason to lose the rest.
					if (source.empty()) {
						LOGW("Cannot find music file \"{}\"", name);
						continue;
					}
					if (!copyWhole(source, FileSystem::CombinePath(musicPath, name))) {
						LOGW("Cannot copy \"{}\"", source);
						continue;
					}
					copied++;
				}
				LOGI("{} music files copied", copied);
			}
		};

		/** Empties and creates a folder the converter owns; a failure to create it is logged. */
		void recreateFolder(StringView path)
		{
			// The result is ignored because a folder that does not exist yet is a normal case on
			// the first conversion.
			static_cast<void>(FileSystem::RemoveDirectoryRecursive(path));
			if (!FileSystem::CreateDirectories(path)) {
				LOGE("Cannot create \"{}\"", path);
			}
		}
	}

	void AssetConverter::ConvertLevels(StringView source, StringView target, bool recreate, const ConversionOptions& options, ConversionProgress progress)
	{
		LOGI("Searching for levels...");
		// Built once and shared by all levels, since filling its table takes a few hundred
		// insertions.
		EventConverter events;

		// Made absolute before anything is removed: a relative cache folder would otherwise follow the
		// working directory, and only the folders named below are ever emptied inside it.
		if (!FileSystem::DirectoryExists(target) && !FileSystem::CreateDirectories(target)) {
			LOGE("Cannot create the cache folder \"{}\"", target);
		}
		const String targetPath = FileSystem::GetAbsolutePath(target);
		if (targetPath.empty()) {
			LOGE("Cannot use the cache folder \"{}\"", target);
			// The caller's progress still reaches its end, although nothing was converted.
			progress.Report(1.0f);
			return;
		}

		// Empty when the source folder is not found. The source-dependent steps below test for
		// that, so the call then ends with freshly emptied folders at most.
		const String sourcePath = FileSystem::FindPathCaseInsensitive(source);
		const bool hasNewHolidayEpisode = !sourcePath.empty() && !findReadable(sourcePath, "xmas99.qze").empty();
		const KnownLevelTable knownLevels = buildKnownLevels();

		const String episodesPath = FileSystem::CombinePath(targetPath, "Episodes");
		// Without `recreate` the folder is left alone, and existing files in it decide what is
		// skipped.
		if (recreate) {
			recreateFolder(episodesPath);
		}

		Filters filters;
		if (!sourcePath.empty() && (options.OfficialOnly || options.SharewareOnly || options.EpisodeLevelsOnly)) {
			buildFilters(sourcePath, options, filters);
		}

		// The counting pass and the converting pass use the same options, so `done` is measured
		// against the same kind of entries as `total`.
		const auto entries = FileSystem::EnumerationOptions(
			std::uint32_t(FileSystem::EnumerationOptions::SkipDirectories) | std::uint32_t(FileSystem::EnumerationOptions::SkipSpecial));
		std::int32_t total = 0;
		// The extra pass over the folder serves only the progress display, so it is left out when
		// nobody listens.
		if (progress.HasCallback() && !sourcePath.empty()) {
			for (const StringView entry : FileSystem::Directory(sourcePath, entries)) {
				// A folder of countless entries is counted no further than the program wants to run.
				if (progress.IsStopRequested()) {
					LOGI("Conversion of levels stopped");
					return;
				}
				const String extension = FileSystem::GetExtension(entry);
				if (extension == "qzl" || extension == "qze" || extension == "qzpe") {
					total++;
				}
			}
		}

		const float s = progress.GetStart();
		const float length = progress.GetLength();
		// Levels take the first 60 percent of this step's range and tile sets the rest. A range
		// starting at 0.2 with length 0.5 is split into 0.2 to 0.5 and 0.5 to 0.7.
		const ConversionProgress levelProgress = progress.Range(s, 0.6f * length);
		const ConversionProgress tilesetProgress = progress.Range(s + 0.6f * length, 0.4f * length);

		// Initialised by position, so this list must follow the order of the members in
		// LevelConversion.
		LevelConversion conversion{sourcePath, episodesPath, recreate, options, knownLevels, events, filters, hasNewHolidayEpisode, {}, {}};
		std::int32_t done = 0;
		if (!sourcePath.empty()) {
			for (const StringView entry : FileSystem::Directory(sourcePath, entries)) {
				const String extension = FileSystem::GetExtension(entry);
				const bool isLevel = (extension == "qzl");
				const bool isEpisode = (extension == "qze" || extension == "qzpe");
				if (!isLevel && !isEpisode) {
					continue;
				}
				if (progress.IsStopRequested()) {
					LOGI("Conversion of levels stopped");
					return;
				}
				done++;
				// The total stays 0 when no callback is set, and the division must not be reached
				// then.
				if (total != 0) {
					levelProgress.Report(float(done) / float(total));
				}
				// The enumeration's view is valid only until it advances; the conversion reads it before.
				const String path(entry);
				if (isEpisode) {
					conversion.ConvertEpisode(path);
				} else {
					conversion.ConvertLevel(path, progress);
				}
			}
		}

		if (options.CopyMusic) {
			for (const char* music : BuiltInMusic) {
				// Only tracks that exist are added, so CopyMusic() does not warn about built-in
				// music the source lacks.
				if (!sourcePath.empty() && !findReadable(sourcePath, music).empty()) {
					addName(conversion.UsedMusic, music);
				}
			}
			if (!conversion.UsedMusic.empty()) {
				conversion.CopyMusic(targetPath);
			}
		}

		const String tilesetsPath = FileSystem::CombinePath(targetPath, "Tilesets");
		// Emptied only now, after the level pass: a stop during that pass leaves the old tile sets
		// in place. With `recreate` the folder is emptied even if no level named a tile set.
		if (recreate) {
			LOGI("Converting used tilesets...");
			recreateFolder(tilesetsPath);
		} else if (!conversion.UsedTilesets.empty()) {
			LOGI("Converting used tilesets...");
		}
		const std::size_t tilesetCount = conversion.UsedTilesets.size();
		std::size_t k = 0;
		for (const auto& [name, unused] : conversion.UsedTilesets) {
			if (progress.IsStopRequested()) {
				LOGI("Conversion of tilesets stopped");
				return;
			}
			k++;
			const String fileName = String::concatenate(name, ".qzt");
			// The name comes out of a level file, so it is checked before it is joined to a path.
			// A tile set that is refused or not found is passed over but still counts for the
			// progress below.
			const String legacyPath = (isPlainName(name) && !sourcePath.empty() ? findReadable(sourcePath, fileName) : String());
			if (!legacyPath.empty()) {
				std::unique_ptr<ZT2Tileset> tileset = std::make_unique<ZT2Tileset>();
				if (tileset->Open(legacyPath, false)) {
					// Created on first need, because without `recreate` the folder may not exist
					// yet.
					if (!FileSystem::DirectoryExists(tilesetsPath) && !FileSystem::CreateDirectories(tilesetsPath)) {
						LOGE("Cannot create \"{}\"", tilesetsPath);
					}
					static_cast<void>(tileset->Convert(FileSystem::CombinePath(tilesetsPath, fileName)));
				}
			}
			tilesetProgress.Report(float(k) / float(tilesetCount));
		}

		progress.Report(1.0f);
	}
}
