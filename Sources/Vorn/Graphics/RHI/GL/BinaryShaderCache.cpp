/*
 * Stores linked GL programs as driver binaries and links them again from disk. The constructor
 * derives a device folder from the driver's texts and decides whether the cache is usable; loading
 * and saving return at once when it is not. Both find a program's file through
 * GetCachedShaderPath() and pass its binary through the one shared buffer, so neither may run
 * inside the other. Loading validates the file before it touches the GL program, and saving
 * removes a file it could not write completely.
 */
#include "Vorn/Graphics/RHI/GL/BinaryShaderCache.h"

#include "Shared/Base/Format.h"
#include "Shared/Base/Log.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Graphics/RHI/GL/ShaderCacheFile.h"
#include "Vorn/ServiceLocator.h"

#include <epoxy/gl.h>
#include <xxhash.h>

#include <sys/stat.h>

#include <cstring>

namespace Vorn
{
	namespace
	{
		constexpr std::int32_t FileBufferSize = 8192;
		constexpr std::uint32_t InitialBufferSize = 65536;

		/** Shared by every load and save: they happen one at a time, on the main thread. */
		ShaderCacheFile::BinaryBuffer binaryBuffer;

		BinaryShaderCache* installedCache = nullptr;

		// A null text hashes like an empty one. The seed lets calls be chained, so that one hash
		// covers several texts.
		std::uint64_t hashText(const char* text, std::uint64_t seed) noexcept
		{
			const std::size_t length = (text != nullptr ? std::strlen(text) : 0);
			return XXH3_64bits_withSeed(text != nullptr ? text : "", length, seed);
		}

		// Pads the hash to 16 digits, so 0x1a with ".shader" gives "000000000000001a.shader".
		// Those 23 characters fit the array; a much longer suffix would not.
		Haxel::Containers::String hexName(std::uint64_t hash, const char* suffix)
		{
			char name[32];
			const std::size_t length = Haxel::formatInto(name, sizeof(name), "{:.16x}{}", hash, suffix);
			return Haxel::Containers::String(Haxel::Containers::StringView(name, length));
		}
	}

	BinaryShaderCache* BinaryShaderCache::Get() noexcept
	{
		return installedCache;
	}

	void BinaryShaderCache::Install(BinaryShaderCache* cache) noexcept
	{
		installedCache = cache;
	}

	BinaryShaderCache::BinaryShaderCache(Haxel::Containers::StringView path) : _isAvailable(false), _deviceHash(0)
	{
		if (path.empty()) {
			return;
		}
		const RHI::RhiCapabilitiesBase& capabilities = ServiceLocator::Get().GetRhiCapabilities();
		if (!capabilities.HasExtension(RHI::RhiCapabilitiesBase::Extension::ArbGetProgramBinary)) {
			LOGW("GL_ARB_get_program_binary extensions not supported, binary shader cache is disabled");
			return;
		}

		// The vendor and shading-language texts take no part: the renderer and the API version
		// (which carries the driver's version) decide whether a binary still fits.
		const RHI::RhiCapabilitiesBase::InfoStrings& info = capabilities.GetInfoStrings();
		// The version's hash seeds the renderer's, so a change in either text leads to another
		// folder.
		_deviceHash = hashText(info.renderer, hashText(info.apiVersion, 0));
		_cachePath = Haxel::IO::FileSystem::CombinePath(path, hexName(_deviceHash, ""));
		(void)Haxel::IO::FileSystem::CreateDirectories(_cachePath);
		binaryBuffer.Allocate(InitialBufferSize);
		// Asks whether the folder is there instead of relying on the creation's result. If it is
		// missing the path stays set, so Prune() can still work while loads and saves are off.
		_isAvailable = Haxel::IO::FileSystem::DirectoryExists(_cachePath);
	}

	Haxel::Containers::String BinaryShaderCache::GetCachedShaderPath(const char* shaderName) const
	{
		if (!_isAvailable || shaderName == nullptr || shaderName[0] == '\0') {
			return {};
		}
		// The version is not part of the name: a program has one file per device, and a save for a
		// newer text overwrites the older one.
		return Haxel::IO::FileSystem::CombinePath(_cachePath, hexName(hashText(shaderName, 0), ".shader"));
	}

	bool BinaryShaderCache::LoadFromCache(const char* shaderName, std::uint64_t version, RHI::GL::GLShaderProgram* program,
		RHI::GL::GLShaderProgram::Introspection introspection)
	{
		if (!_isAvailable || shaderName == nullptr || shaderName[0] == '\0' || program == nullptr) {
			return false;
		}
		const Haxel::Containers::String path = GetCachedShaderPath(shaderName);
		if (path.empty()) {
			return false;
		}
		// A missing file is an ordinary miss: the stream reports the failed open itself.
		if (!Haxel::IO::FileSystem::FileExists(path)) {
			return false;
		}
		std::unique_ptr<Haxel::IO::FileStream> file = Haxel::IO::FileSystem::OpenRead(path, FileBufferSize);
		if (!file->IsValid()) {
			return false;
		}
		ShaderCacheFile::Header header;
		// A file written for another version is refused here like a damaged one, while the GL
		// program is still untouched.
		if (ShaderCacheFile::Read(*file, file->GetSize(), version, header, binaryBuffer) != ShaderCacheFile::ReadResult::Ok) {
			return false;
		}
		file.reset();

		glProgramBinary(program->GetGLHandle(), header.binaryFormat, binaryBuffer.data(), GLsizei(header.length));
		// From here on the program is modified, even if the link fails: it then keeps the file's
		// batch size and the new introspection mode, and the caller has to build it from source.
		program->SetBatchSize(header.batchSize);
		program->SetIntrospection(introspection);
		program->MarkNotLinked();
		const bool linked = program->CheckLinking();
		if (linked) {
			program->DeleteAttachedShaders();
			program->ImportReflection();
		}
		return linked;
	}

	void BinaryShaderCache::SaveToCache(const char* shaderName, std::uint64_t version, RHI::GL::GLShaderProgram* program)
	{
		if (!_isAvailable || shaderName == nullptr || shaderName[0] == '\0' || program == nullptr) {
			return;
		}
		const Haxel::Containers::String path = GetCachedShaderPath(shaderName);
		if (path.empty()) {
			return;
		}
		// Starts at zero because GL leaves the variable alone when the query fails, which then
		// reads as having no binary.
		GLint length = 0;
		glGetProgramiv(program->GetGLHandle(), GL_PROGRAM_BINARY_LENGTH, &length);
		// An unlinked program has no binary; one larger than a reader accepts is not worth storing.
		if (length <= 0 || std::uint32_t(length) > ShaderCacheFile::MaxBinaryLength || !binaryBuffer.Reserve(std::uint32_t(length))) {
			return;
		}
		GLsizei written = 0;
		GLenum format = 0;
		// The whole buffer is offered, which may be larger than the binary; the count GL reports
		// back is what goes into the header as the length.
		glGetProgramBinary(program->GetGLHandle(), GLsizei(binaryBuffer.size()), &written, &format, binaryBuffer.data());
		if (written <= 0 || std::uint32_t(written) > binaryBuffer.size()) {
			return;
		}

		std::unique_ptr<Haxel::IO::FileStream> file = Haxel::IO::FileSystem::OpenWrite(path, FileBufferSize);
		if (!file->IsValid()) {
			return;
		}
		ShaderCacheFile::Header header;
		header.binaryFormat = format;
		header.batchSize = program->GetBatchSize();
		header.length = std::uint32_t(written);
		const bool complete = ShaderCacheFile::Write(*file, version, header, binaryBuffer.data());
		// Closes the stream before the file may be removed below.
		file.reset();
		if (!complete) {
			// A partial file would only be read and refused at every start.
			Haxel::IO::FileSystem::RemoveFile(path);
		}
	}

	// Every directory beside the device folder goes, whatever its name, so the configured folder
	// must hold nothing but this cache. Stray files are removed only with the "shader" extension
	// and are not counted in the result.
	std::uint32_t BinaryShaderCache::Prune()
	{
		if (_cachePath.empty()) {
			return 0;
		}
		const Haxel::Containers::StringView deviceFolder = Haxel::IO::FileSystem::GetFileName(_cachePath);
		const Haxel::Containers::StringView parent = Haxel::IO::FileSystem::GetDirectoryName(_cachePath);
		std::uint32_t removed = 0;
		for (Haxel::Containers::StringView entry : Haxel::IO::FileSystem::Directory(parent)) {
			// An owned copy gives lstat() a terminated path.
			const Haxel::Containers::String entryPath(entry);
			const Haxel::Containers::StringView name = Haxel::IO::FileSystem::GetFileName(entryPath);
			// The entry itself, never what a link points to: a link is not a folder of this cache.
			struct stat info;
			const bool isDirectory = (::lstat(entryPath.data(), &info) == 0 && S_ISDIR(info.st_mode));
			if (isDirectory) {
				if (name != deviceFolder) {
					(void)Haxel::IO::FileSystem::RemoveDirectoryRecursive(entryPath);
					removed++;
				}
			} else if (Haxel::IO::FileSystem::GetExtension(name) == "shader") {
				Haxel::IO::FileSystem::RemoveFile(entryPath);
			}
		}
		return removed;
	}
}
