/*
 * Stores a finished block of bytes as a file by writing a neighbouring temporary file and renaming
 * it over the target.
 */
#include "Zelk2/Compatibility/ConvertedFile.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/String.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;

namespace Zelk2::Compatibility
{
	bool WriteConvertedFile(StringView path, const void* data, std::int64_t size)
	{
		const String partialPath = String::concatenate(path, ".part");
		std::unique_ptr<Haxel::IO::FileStream> output = FileSystem::OpenWrite(partialPath, 0);
		HX_ASSERT(output != nullptr && output->IsValid(), false, "Cannot open file for writing");
		bool written = (size <= 0 || output->Write(data, size) == size);
		// Flush stands first so that it runs even after a short write.
		written = output->Flush() && written;
		output->Dispose();
		// The stream is closed before the move, since some platforms refuse to rename an open
		// file.
		output.reset();
		if (!written) {
			LOGE("Cannot write \"{}\"", path);
			FileSystem::RemoveFile(partialPath);
			return false;
		}
		if (!FileSystem::Move(partialPath, path)) {
			LOGE("Cannot move the converted file to \"{}\"", path);
			FileSystem::RemoveFile(partialPath);
			return false;
		}
		return true;
	}
}
