#pragma once

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Graphics/RHI/GL/GLShaderProgram.h"

#include <cstdint>

namespace Vorn
{
	/**
		Linked programs kept on disk as driver binaries, so that later starts on the same device link
		them without compiling GLSL. Binaries are valid for one driver only, so every device gets its
		own folder, named by a hash of its renderer and version texts, under the configured folder;
		each program is one ".shader" file there (see ShaderCacheFile.h), named by a hash of the
		program's name. A load that fails for any reason is a miss: the caller compiles the program
		and saves it again, which replaces a stale or damaged file.

		Made by the render resources before any program exists and installed for the process (Get()):
		programs ask it whether to keep their binaries. Loads and saves use the GL context and
		one process-wide buffer: main thread only. Prune() touches only files.
	*/
	class BinaryShaderCache
	{
	public:
		/** `path` is the configured shader-cache folder; empty turns the cache off without a message. */
		explicit BinaryShaderCache(Haxel::Containers::StringView path);

		/**
			The process's cache, which the render resources own and install here when they make it
			(before any program exists) and remove before they dispose of it; null otherwise. The
			backend's programs and loaders reach it here, not through the render core.
		*/
		static BinaryShaderCache* Get() noexcept;
		static void Install(BinaryShaderCache* cache) noexcept;

		/** Whether programs are stored and loaded: a folder was configured, the driver can hand out binaries and the device folder exists. */
		bool IsAvailable() const noexcept
		{
			return _isAvailable;
		}
		/** The device's 64-bit hash; 0 when no folder was configured or the driver lacks binaries. */
		std::uint64_t GetDeviceHash() const noexcept
		{
			return _deviceHash;
		}
		/** The device folder; empty when no folder was configured or the driver lacks binaries. */
		Haxel::Containers::StringView GetCachePath() const noexcept
		{
			return _cachePath;
		}

		/**
			Links `program` from its stored binary, written for `version` of the program's text. The
			caller has reset the program and set its catalogue variant as reflection source; after a
			successful link the interface is imported as `introspection` says. The batch size comes
			from the file. True when the program ends linked.
		*/
		bool LoadFromCache(const char* shaderName, std::uint64_t version, RHI::GL::GLShaderProgram* program,
			RHI::GL::GLShaderProgram::Introspection introspection);
		/** Stores the binary of a linked program, replacing the program's earlier file; failures are silent. */
		void SaveToCache(const char* shaderName, std::uint64_t version, RHI::GL::GLShaderProgram* program);
		/**
			Removes the folders of other devices beside the device folder, with everything in them, and
			stray ".shader" files there; the device folder itself is left alone. Returns the folders removed.
		*/
		std::uint32_t Prune();

		/** The file of a program: the device folder joined with the 16 hex digits of the name's hash; empty when disabled. */
		Haxel::Containers::String GetCachedShaderPath(const char* shaderName) const;

	private:
		bool _isAvailable;
		std::uint64_t _deviceHash;
		Haxel::Containers::String _cachePath;
	};
}
