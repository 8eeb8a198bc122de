#pragma once

// The cinematics player: the screen that plays the intro at start-up and the ending after the last
// level of an episode. Its concerns:
// - the screen itself (construction, the frame loop, input, drawing): Cinematics.cpp
// - opening the video and setting up its frames and textures: Cinematics.Loading.cpp
// - the sound-effect list and its timed sounds: Cinematics.Sounds.cpp
// The file layouts, their readers and the frame decoders are Zelk2/Formats/CinematicsVideo.h and
// Zelk2/Formats/SfxList.h.

#include "Shared/Containers/Function.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/BitArray.h"
#include "Vorn/Base/TypeId.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Zelk2/Formats/CinematicsVideo.h"
#include "Zelk2/IScreenHandler.h"
#include "Zelk2/Rendering/UpscaleRenderPass.h"

#include <cstdint>
#include <memory>

namespace Haxel::IO
{
	class Stream;
}

namespace Vorn
{
	class AudioBuffer;
	class AudioBufferPlayer;
	class AudioStreamPlayer;
	class Texture;
}

namespace Zelk2
{
	class IRootController;
}

namespace Zelk2::UI
{
	/**
		Plays a cinematic found by name ("<name>.qzv" in the content's "Cinematics" folder, or in the
		legacy data folder): 8-bit indexed frames decoded at the video's frame rate, uploaded as a
		one-channel texture and drawn through a 256-colour palette texture, scaled into the view; the
		soundtrack "<name>.qzb" and the timed sound effects of "<name>.qzsfx" play along. When the
		video ends, fails or is skipped (Fire, Menu or a touch, newly pressed), the callback is asked
		every frame what comes next until it takes over. A native video is streamed by the
		"Cinematics reader" thread, stopped and joined when the screen goes. Main thread otherwise.
	*/
	class Cinematics : public IScreenHandler
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x74DA57713C637E41ull, IScreenHandler)

		/**
			Given the root controller and whether a header's frame delay was read (a video was opened);
			returns true when it has taken over, and is then dropped.
		*/
		using Callback = Haxel::Containers::Function<bool(IRootController*, bool)>;

		/** An event of the sound-effect list, with the player it last started. */
		struct SfxEvent
		{
			std::uint32_t Frame = 0;
			std::uint16_t Sound = 0;
			/** 0 to 1. */
			float Gain = 0.0f;
			/** The signed byte over 127: -1 fully left, 1 fully right (-128 gives a little less than -1). */
			float Pan = 0.0f;
			std::unique_ptr<Vorn::AudioBufferPlayer> Player;
		};

		/** The player keys held: engine key codes below this. */
		static constexpr std::uint32_t KeyCount = 228;
		/** At most this many video frames per game frame; the time owed never exceeds as many frame delays. */
		static constexpr std::int32_t MaxFramesPerGameFrame = 3;

		Cinematics(IRootController* root, Haxel::Containers::StringView name, Callback&& callback);
		~Cinematics() override;

		Vorn::Vector2i GetViewSize() override;
		void OnBeginFrame() override;
		void OnInitializeViewport(std::int32_t width, std::int32_t height) override;
		void OnKeyPressed(const Vorn::KeyboardEvent& event) override;
		void OnKeyReleased(const Vorn::KeyboardEvent& event) override;
		void OnTouchEvent(const Vorn::TouchEvent& event) override;

		Haxel::Containers::StringView GetName() const noexcept { return _name; }
		std::int32_t GetWidth() const noexcept { return _width; }
		std::int32_t GetHeight() const noexcept { return _height; }
		/** Video frames decoded so far. */
		std::int32_t GetFrameIndex() const noexcept { return _frameIndex; }
		std::int32_t GetFramesLeft() const noexcept { return _framesLeft; }
		/** Frames of 1/60 s between video frames; 0 until a header was read. */
		float GetFrameDelay() const noexcept { return _frameDelay; }
		/** The power of two by which frames are reduced before upload. */
		std::uint32_t GetDownscale() const noexcept { return _downscale; }
		bool IsNative() const noexcept { return _isNative; }
		bool HasCallback() const noexcept { return static_cast<bool>(_callback); }
		bool IsReaderRunning() const noexcept { return _ring.IsThreadRunning(); }
		/** The frame just decoded: width × height palette indices. */
		const std::uint8_t* GetCurrentFrame() const noexcept { return _currentFrame.get(); }
		/** The palette last uploaded (its fourth bytes 255). */
		const std::uint8_t* GetUploadedPalette() const noexcept { return _uploadedPalette; }
		const Haxel::Containers::SmallVector<SfxEvent, 2>& GetSfxEvents() const noexcept { return _sfxEvents; }
		const Haxel::Containers::SmallVector<std::unique_ptr<Vorn::AudioBuffer>, 6>& GetSfxSounds() const noexcept { return _sfxSounds; }
		const Vorn::AudioStreamPlayer* GetMusic() const noexcept { return _music.get(); }
		/** The drawn quad of the last draw: its position and size in render pixels. */
		Vorn::Vector2f GetDrawnPosition() const noexcept { return _canvas->DrawnPosition; }
		Vorn::Vector2f GetDrawnSize() const noexcept { return _canvas->DrawnSize; }
		/** The command the picture is drawn with, for tests that read it. */
		Vorn::RenderCommand& GetRenderCommand() noexcept { return _canvas->Command; }
		/** The texture the last frame was uploaded to; null without a rendering device. */
		const Vorn::Texture* GetFrameTexture() const noexcept { return _textures[_currentTexture].get(); }
		const Vorn::Texture* GetPaletteTexture() const noexcept { return _paletteTexture.get(); }
		/** The scene node the picture hangs on. */
		Vorn::SceneNode& GetCanvas() noexcept { return *_canvas; }

	private:
		/** Draws the current frame with the palette program into the upscale pass. */
		class CinematicsCanvas : public Vorn::SceneNode
		{
		public:
			explicit CinematicsCanvas(Cinematics* owner);
			bool OnDraw(Vorn::RenderQueue& renderQueue) override;

			Vorn::RenderCommand Command;
			Vorn::Vector2f DrawnPosition;
			Vorn::Vector2f DrawnSize;

		private:
			Cinematics* _owner;
		};

		IRootController* _root;
		Haxel::Containers::String _name;
		Rendering::UpscaleRenderPass _upscalePass;
		std::unique_ptr<CinematicsCanvas> _canvas;
		std::unique_ptr<Vorn::AudioStreamPlayer> _music;
		/** Declared before the events, whose players play these buffers: the players go first. */
		Haxel::Containers::SmallVector<std::unique_ptr<Vorn::AudioBuffer>, 6> _sfxSounds;
		Haxel::Containers::SmallVector<SfxEvent, 2> _sfxEvents;
		Callback _callback;
		std::int32_t _width;
		std::int32_t _height;
		std::uint32_t _downscale;
		std::uint32_t _textureWidth;
		std::uint32_t _textureHeight;
		float _frameDelay;
		float _frameProgress;
		std::int32_t _frameIndex;
		std::int32_t _framesLeft;
		std::unique_ptr<Vorn::Texture> _textures[2];
		std::int32_t _currentTexture;
		std::unique_ptr<std::uint8_t[]> _currentFrame;
		std::unique_ptr<std::uint8_t[]> _lastFrame;
		std::uint8_t _palette[Formats::VideoPaletteSize];
		std::uint8_t _uploadedPalette[Formats::VideoPaletteSize];
		bool _paletteDirty;
		std::unique_ptr<Vorn::Texture> _paletteTexture;
		std::unique_ptr<std::uint8_t[]> _downscaledFrame;
		/** The open native video; a legacy video's file belongs to its streams. */
		std::unique_ptr<Haxel::IO::Stream> _source;
		std::unique_ptr<Formats::LegacyVideoStreams> _legacyStreams;
		bool _isNative;
		std::unique_ptr<std::uint8_t[]> _scratchFrame;
		std::uint32_t _scratchCapacity;
		/** Declared after the source it reads from: stopped and gone first. */
		Formats::RingBuffer _ring;
		Vorn::BitArray _pressedKeys;
		/** This frame's pressed actions in the low 16 bits, the previous frame's in the high 16. */
		std::uint32_t _pressedActions;
		bool _hasError;

		void Initialize(Haxel::Containers::StringView name);
		bool LoadCinematicsFromFile(Haxel::Containers::StringView name);
		bool LoadLegacyVideo(std::unique_ptr<Haxel::IO::Stream> s, std::int64_t size, const Formats::VideoHeader& header, Haxel::Containers::StringView name);
		bool LoadNativeVideo(std::unique_ptr<Haxel::IO::Stream> s, const Formats::VideoHeader& header, Haxel::Containers::StringView name);
		/** The downscale factor, the frame buffers and the textures for the video's size; false (logged) when they cannot be had. */
		bool SetupFrameTextureSize(Haxel::Containers::StringView name);
		/** Reads "Cinematics/<name>.qzsfx" and loads its sounds. */
		void LoadSfxList(Haxel::Containers::StringView name);

		/** Swaps the frame buffers and decodes the next legacy frame. */
		void DecodeLegacyFrame();
		/** Takes the next native record from the ring and decodes it. */
		void DecodeNativeFrame();
		/** Decodes one video frame and shows it: palette, upload, sound effects. */
		void ProduceFrame();
		void UploadFrame();
		/** Starts the events of the frame just decoded. */
		void PlaySfxEvents();
		/** Fire newly pressed: asks the callback, and ends the video when it takes over. */
		void Skip();
		void UpdatePressedActions();
		/** Where the picture goes in a view of the render size; its size in `size`. */
		Vorn::Vector2f ComputePictureRect(Vorn::Vector2f view, Vorn::Vector2f& size) const;
	};
}
