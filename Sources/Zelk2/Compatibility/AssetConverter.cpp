#include "Zelk2/Compatibility/AssetConverter.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/String.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/PakWriter.h"
#include "Zelk2/Compatibility/ZT2Anims.h"
#include "Zelk2/Compatibility/ZT2Data.h"

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;
using Haxel::IO::PakWriter;

namespace Zelk2::Compatibility
{
	LibraryConversionResult AssetConverter::ConvertLibraries(StringView libraryPath, StringView sourceDirectory, StringView cacheDirectory,
		ZT2Version& version, ConversionProgress progress)
	{
		const String pakPath = FileSystem::CombinePath(cacheDirectory, SourcePakName);
		const String partialPath = String::concatenate(pakPath, ".part");
		bool complete;
		bool refused = false;
		{
			PakWriter pak(partialPath, false, false, false);
			// The old pak stays when the conversion ends early: without a new index the next start
			// converts again anyway.
			auto discard = [&]() {
				static_cast<void>(pak.Finalize());
				FileSystem::RemoveFile(partialPath);
			};
			if (!pak.IsValid()) {
				discard();
				return LibraryConversionResult::PakNotWritable;
			}

			const float s = progress.GetStart();
			const float a = 0.95f * progress.GetLength();
			version = ZT2Anims::Convert(libraryPath, pak, progress.Range(s, a));
			if (progress.IsStopRequested()) {
				discard();
				return LibraryConversionResult::Stopped;
			}

			if (version == ZT2Version::Unknown) {
				// The reader said why (and named a damaged file). What the imports wrote, nothing but the
				// samples of an undetermined library, replaces the old pak below, as a pak written in
				// place would: no cache of an earlier conversion is left to look playable.
				refused = true;
			} else {
				ZT2Data data;
				const String dataPath = FileSystem::CombinePath(sourceDirectory, "Data.qzd");
				const String foundPath = FileSystem::FindPathCaseInsensitive(dataPath);
				if (data.Open(foundPath.empty() ? StringView(dataPath) : StringView(foundPath), false) && !progress.IsStopRequested()) {
					data.Convert(pak, version);
				}
				if (progress.IsStopRequested()) {
					discard();
					return LibraryConversionResult::Stopped;
				}
				progress.Report(1.0f);
			}
			complete = pak.Finalize();
		}

		const LibraryConversionResult result = (refused ? LibraryConversionResult::UnsupportedVersion : LibraryConversionResult::Success);
		if (!complete) {
			LOGE("Cannot complete \"{}\"", pakPath);
			FileSystem::RemoveFile(partialPath);
			return (refused ? result : LibraryConversionResult::PakNotWritable);
		}
		if (!FileSystem::FileExists(partialPath)) {
			// Nothing was converted, and a pak without files is not kept; neither is an older one.
			FileSystem::RemoveFile(pakPath);
			return result;
		}
		if (!FileSystem::Move(partialPath, pakPath)) {
			LOGE("Cannot replace \"{}\"", pakPath);
			FileSystem::RemoveFile(partialPath);
			return (refused ? result : LibraryConversionResult::PakNotWritable);
		}
		return result;
	}
}
