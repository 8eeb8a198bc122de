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
		LibraryConversionResult result;
		{
			PakWriter pak(partialPath, false, false, false);
			if (!pak.IsValid()) {
				static_cast<void>(pak.Finalize());
				FileSystem::RemoveFile(partialPath);
				return LibraryConversionResult::PakNotWritable;
			}

			const float s = progress.GetStart();
			const float a = 0.95f * progress.GetLength();
			version = ZT2Anims::Convert(libraryPath, pak, progress.Range(s, a));
			if (version == ZT2Version::Unknown) {
				// The reader said why; this line names the file the user has to replace.
				LOGE("Cannot convert \"{}\": it is not the animation library of a supported edition", libraryPath);
				// No pak is left for data that cannot be played, not even the one of an earlier conversion.
				static_cast<void>(pak.Finalize());
				FileSystem::RemoveFile(partialPath);
				FileSystem::RemoveFile(pakPath);
				return LibraryConversionResult::UnsupportedVersion;
			}

			ZT2Data data;
			const String dataPath = FileSystem::CombinePath(sourceDirectory, "Data.qzd");
			const String foundPath = FileSystem::FindPathCaseInsensitive(dataPath);
			if (data.Open(foundPath.empty() ? StringView(dataPath) : StringView(foundPath), false)) {
				data.Convert(pak, version);
			}

			progress.Report(1.0f);
			result = (pak.Finalize() ? LibraryConversionResult::Success : LibraryConversionResult::PakNotWritable);
		}

		if (result != LibraryConversionResult::Success) {
			LOGE("Cannot complete \"{}\"", pakPath);
			FileSystem::RemoveFile(partialPath);
			return result;
		}
		if (!FileSystem::FileExists(partialPath)) {
			// Nothing was converted, and a pak without files is not kept; neither is an older one.
			FileSystem::RemoveFile(pakPath);
			return result;
		}
		if (!FileSystem::Move(partialPath, pakPath)) {
			LOGE("Cannot replace \"{}\"", pakPath);
			FileSystem::RemoveFile(partialPath);
			return LibraryConversionResult::PakNotWritable;
		}
		return result;
	}
}
