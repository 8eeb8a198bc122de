#pragma once

#include "Shared/Containers/Array.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

#include <cstdint>

namespace Vorn
{
	/**
		How the application starts: the window, the frame pacing, the rendering resources and which
		devices exist. The application fills it with the defaults below when it is constructed and
		hands it once to IAppEventHandler::OnPreInitialize(), which may change any field; after that
		it is read only.
	*/
	class AppConfiguration
	{
	public:
		/** A coordinate of this value leaves the window's position to the system. */
		static constexpr std::int32_t UndefinedPosition = 0x7FFFFFFF;

		struct Size
		{
			std::int32_t width = 0;
			std::int32_t height = 0;
		};

		struct Position
		{
			std::int32_t x = UndefinedPosition;
			std::int32_t y = UndefinedPosition;
		};

		/** Window size; a width or height below 1 asks for a desktop full-screen window. */
		Size resolution;
		Position windowPosition;
		/** Frames per second of the run loop's limiter; 0 = no limit. */
		std::uint32_t frameLimit = 0;
		/** Seconds between two frame-rate evaluations of the frame timer's long window. */
		float frameTimerLogInterval = 5.0f;
		/** Start in exclusive full-screen mode. */
		bool fullscreen = false;
		bool resizable = true;
		/** Lets the system scale the window on high-density displays. */
		bool windowScaling = false;
		/** Map the streaming buffers instead of uploading a CPU copy. */
		bool useBufferMapping = false;
		/** Map the streaming buffers persistently where the device can. */
		bool usePersistentMapping = true;
		/** When non-zero, the render batcher's batch size; start-up sets it for devices known to need it. */
		std::uint32_t fixedBatchSize = 0;
		/** Folder of the binary shader cache; empty turns the cache off. */
		Haxel::Containers::String shaderCacheDirname;
		Haxel::Containers::String windowTitle;
		/** Icon file relative to dataPath; empty = no icon. */
		Haxel::Containers::String windowIconFilename;
		/** Bytes of the streaming vertex buffer. */
		std::uint32_t vboSize = 512 * 1024;
		/** Bytes of the streaming index buffer. */
		std::uint32_t iboSize = 128 * 1024;
		std::uint32_t vaoPoolSize = 16;
		/** Initial number of render commands of the command pool. */
		std::uint32_t renderCommandPoolSize = 32;
		/** Create the audio device; without it the null device answers. */
		bool withAudio = true;
		/** Open the window and create the rendering resources; false runs headless (no window, no platform video). */
		bool withGraphics = true;
		/** Create the thread pool. */
		bool withThreads = false;
		/** Create the root node and the screen viewport and run the scene phases of each frame. */
		bool withScenegraph = true;
		/** Swap interval 1 instead of 0. */
		bool withVSync = true;
		bool withGlDebugContext = false;
		bool glCoreProfile = true;
		/** The forward-compatible context flag is requested only when this is false. */
		bool glForwardCompatible = true;
		std::int32_t glMajorVersion = 3;
		/** Lowered by the graphics device when the driver refuses it. */
		std::int32_t glMinorVersion = 3;
		/**
			The command-line arguments after the program name, each a null-terminated view of the
			process's own argv (valid for the whole run); empty without arguments.
		*/
		Haxel::Containers::Array<Haxel::Containers::StringView> argv;
		/** Root of the data files. */
		Haxel::Containers::String dataPath = "Content/";

		/** True when one of the arguments equals `argument` exactly. */
		bool HasArgument(Haxel::Containers::StringView argument) const noexcept
		{
			for (std::size_t i = 0; i < argv.size(); i++) {
				if (argv[i] == argument) {
					return true;
				}
			}
			return false;
		}
	};

	/** What start-up reads besides the configuration, used by the render core. */
	struct RenderingSettings
	{
		bool batchingEnabled = true;
		bool batchingWithIndices = false;
		bool cullingEnabled = true;
		std::uint32_t minBatchSize = 4;
		std::uint32_t maxBatchSize = 585;
	};
}
