/*
 * Runs one video screen from opening to hand-over. Each game frame adds its duration to a time
 * balance; each video frame produced takes one frame delay out of it, is decoded to palette
 * indices and uploaded to one of two alternating textures, which the canvas node then draws. A
 * decoding error or an accepted skip sets the frames left to zero. From then on the video no
 * longer advances and the callback is polled instead, until it accepts.
 */
#include "Zelk2/UI/Cinematics.h"

#include "Shared/Base/Log.h"
#include "Vorn/Application.h"
#include "Vorn/Audio/AudioBuffer.h"
#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Audio/AudioStreamPlayer.h"
#include "Vorn/Base/FrameTimer.h"
#include "Vorn/Base/Version.h"
#include "Vorn/Graphics/IGfxDevice.h"
#include "Vorn/Graphics/Material.h"
#include "Vorn/Graphics/RenderFrame.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Input/IInputManager.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/IRootController.h"
#include "Zelk2/Rendering/ScreenRendering.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Rendering/SpritePrograms.h"
#include "Zelk2/UI/ControlScheme.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using Haxel::Containers::StringView;
using Vorn::Vector2f;

namespace Zelk2::UI
{
	namespace
	{
		constexpr std::uint32_t FireBit = 1u << std::uint32_t(PlayerAction::Fire);
		constexpr std::uint32_t MenuBit = 1u << std::uint32_t(PlayerAction::Menu);
		/** With the keep-aspect preference off, a picture taller than the view is cut by at most this share of its width. */
		constexpr float MaxCutAspect = 0.16f;
	}

	Cinematics::Cinematics(IRootController* root, StringView name, Callback&& callback)
		: _root(root), _name(name), _canvas(std::make_unique<CinematicsCanvas>(this)), _callback(std::move(callback)), _width(0), _height(0),
		  _downscale(1), _textureWidth(0), _textureHeight(0), _frameDelay(0.0f), _frameProgress(0.0f), _frameIndex(0), _framesLeft(0),
		  _currentTexture(0), _palette{}, _uploadedPalette{}, _paletteDirty(false), _isNative(false), _scratchCapacity(0), _pressedKeys(KeyCount),
		  _pressedActions(0), _hasError(false)
	{
		if (Vorn::IGfxDevice* device = Vorn::GetApplication().GetGfxDevice()) {
			device->setWindowTitle(Vorn::ProgramTitle);
		}
		Initialize(name);
	}

	Cinematics::~Cinematics()
	{
		// The canvas keeps a plain pointer to this object, so it leaves the scene before any
		// member it draws from is gone.
		_canvas->RemoveFromParent();
		// The reader thread reads the file: it stops before anything it touches goes.
		_ring.StopThread();
		_sfxEvents.clear();
		_sfxSounds.clear();
		_music.reset();
	}

	void Cinematics::Initialize(StringView name)
	{
		// A failed load leaves no frames to play, so the first OnBeginFrame() goes straight to the
		// callback.
		if (!LoadCinematicsFromFile(name)) {
			_framesLeft = 0;
			return;
		}
		_music = ContentResolver::Get().GetMusic(Haxel::Containers::String::concatenate(name, ".qzb"));
		if (_isNative) {
			// The first frames must be in the ring before the thread starts. Failing here ends the
			// video, while a thread that does not start only costs a warning, because
			// OnBeginFrame() can fill the ring itself.
			if (!_ring.Prime()) {
				LOGE("Cannot load \"{}.qzv\" - Cannot read the first frames", name);
				_framesLeft = 0;
			} else if (!_ring.StartThread()) {
				LOGW("The cinematics reader cannot start; \"{}.qzv\" is read between frames", name);
			}
		}
		if (_music != nullptr) {
			_music->setGain(PreferencesCache::MusicVolume * PreferencesCache::MasterVolume);
			_music->setSourceRelative(true);
			_music->play();
		}
		// Fire held from the menu into the video must be let go before it skips.
		_pressedActions = FireBit | (FireBit << 16);
	}

	Vorn::Vector2i Cinematics::GetViewSize()
	{
		return _upscalePass.GetViewSize();
	}

	void Cinematics::OnBeginFrame()
	{
		if (_framesLeft <= 0) {
			// A refusal keeps the callback for the next frame. The screen must outlive the call,
			// since the member is written after it returns.
			if (_callback && _callback(_root, _frameDelay != 0.0f)) {
				_callback = {};
			}
			return;
		}

		float t = Vorn::RenderFrame::GetLastFrameDuration() / Vorn::FrameTimer::NominalFrameDuration;
		// Without this limit, a long load would count as playing time: up to three frames would be
		// produced in the first pass and only the last of them drawn.
		if (_frameIndex == 0) {
			// The first frame shows at once, however long the loading took.
			t = std::min(t, _frameDelay);
		}
		// Time beyond the cap is dropped, so after a stall the video resumes late instead of
		// racing. With a delay of 2, a stall of 20 nominal frames leaves 6, which pays for three
		// video frames and brings the balance back to 0.
		_frameProgress = std::min(_frameProgress + t, float(MaxFramesPerGameFrame) * _frameDelay);

		std::int32_t produced = 0;
		// A failed frame also ends this loop, because ProduceFrame() then sets the frames left to
		// zero.
		while (produced < MaxFramesPerGameFrame && _frameProgress >= _frameDelay && _framesLeft > 0) {
			ProduceFrame();
			produced++;
		}
		// Reading on the main thread waits for a game frame that decoded nothing, so this chunk
		// does not add to the cost of a decode.
		if (produced == 0 && _isNative && _ring.CanFillOnMainThread()) {
			_ring.FillChunk();
		}
		UpdatePressedActions();
	}

	void Cinematics::ProduceFrame()
	{
		_framesLeft--;
		_frameProgress -= _frameDelay;
		if (_isNative) {
			DecodeNativeFrame();
		} else {
			DecodeLegacyFrame();
		}
		UploadFrame();
		PlaySfxEvents();
		// Counted up after decoding, which needs the index of the frame in hand, 0 for the first.
		_frameIndex++;
		if (_hasError) {
			_framesLeft = 0;
		}
	}

	void Cinematics::DecodeLegacyFrame()
	{
		// The picture decoded last becomes the reference handed to the decoder, and the older
		// buffer becomes its target. Only the pointers change places.
		std::swap(_currentFrame, _lastFrame);
		if (!Formats::DecodeLegacyFrame(*_legacyStreams, _frameIndex, _currentFrame.get(), _lastFrame.get(), _width, _height, _palette, _paletteDirty)) {
			_hasError = true;
		}
	}

	void Cinematics::DecodeNativeFrame()
	{
		Formats::RingBuffer::Record record;
		if (!_ring.TakeRecord(_scratchFrame, _scratchCapacity, record)) {
			LOGE("Failed to read frame {} of \"{}.qzv\"", _frameIndex, _name);
			_hasError = true;
			return;
		}
		if (!Formats::DecodeNativeFrame(record.Data, record.Size, _currentFrame.get(), _width, _height, _palette, _paletteDirty)) {
			LOGE("Frame {} of \"{}.qzv\" is too short for its palette", _frameIndex, _name);
			_hasError = true;
		}
		// Reached after a failed decode too, so a record that was taken is given back either way.
		// Its data must not be read after this.
		_ring.ReleaseRecord(record);
	}

	void Cinematics::UploadFrame()
	{
		if (_paletteDirty) {
			// The fourth bytes are set in a copy, which leaves the decoder's own palette as it
			// wrote it.
			std::memcpy(_uploadedPalette, _palette, sizeof(_palette));
			for (std::int32_t i = 0; i < Formats::VideoPaletteSize / 4; i++) {
				_uploadedPalette[i * 4 + 3] = 255;
			}
			if (_paletteTexture != nullptr) {
				static_cast<void>(_paletteTexture->UploadSubImage(_uploadedPalette, 0, 0, 256, 1));
			}
			_paletteDirty = false;
		}
		const std::uint8_t* pixels = _currentFrame.get();
		// Keeps one pixel of each block, since palette indices cannot be averaged into a colour
		// between them. With a factor of 2 and a width of 640, target pixel x 3, y 5 comes from
		// source x 6, y 10, at offset 6406.
		if (_downscale > 1) {
			for (std::uint32_t y = 0; y < _textureHeight; y++) {
				const std::uint8_t* source = _currentFrame.get() + std::size_t(y) * _downscale * std::size_t(_width);
				std::uint8_t* target = _downscaledFrame.get() + std::size_t(y) * _textureWidth;
				for (std::uint32_t x = 0; x < _textureWidth; x++) {
					target[x] = source[std::size_t(x) * _downscale];
				}
			}
			pixels = _downscaledFrame.get();
		}
		// Flips between 0 and 1, so consecutive frames go to different textures. OnDraw() uses the
		// same index and therefore shows the newest one.
		_currentTexture ^= 1;
		if (_textures[_currentTexture] != nullptr) {
			static_cast<void>(_textures[_currentTexture]->UploadSubImage(pixels, 0, 0, std::int32_t(_textureWidth), std::int32_t(_textureHeight)));
		}
	}

	void Cinematics::UpdatePressedActions()
	{
		const ControlScheme::GamepadState* pads[ControlScheme::MaxGamepads] = {};
		std::int32_t count = 0;
		if (const Vorn::IInputManager* input = Vorn::GetApplication().GetInputManager()) {
			count = ControlScheme::CollectGamepads(*input, pads);
		}
		// The mask keeps the new actions out of the upper half, which holds the previous frame's.
		std::uint32_t actions = ControlScheme::FetchPressedActions(_pressedKeys, pads, count) & 0xFFFFu;
		// Menu is folded into Fire so that one test covers both; pressing Menu while Fire is
		// already held is therefore no new press.
		if ((actions & MenuBit) != 0) {
			actions |= FireBit;
		}
		_pressedActions = (_pressedActions << 16) | actions;
		// Only the change from up to down skips. While Fire is held both bits are set and nothing
		// happens; it must be seen released for one frame before it counts again.
		if ((_pressedActions & FireBit) != 0 && (_pressedActions & (FireBit << 16)) == 0) {
			Skip();
		}
	}

	void Cinematics::Skip()
	{
		// When the callback refuses, the video plays on and can be skipped again later. When it
		// accepts, it is cleared along with the frames left, so OnBeginFrame() does not ask it a
		// second time.
		if (_callback && _callback(_root, false)) {
			_callback = {};
			_framesLeft = 0;
		}
	}

	void Cinematics::OnInitializeViewport(std::int32_t width, std::int32_t height)
	{
		Rendering::InitializeScreenPass(_upscalePass, *_canvas, width, height);
	}

	void Cinematics::OnKeyPressed(const Vorn::KeyboardEvent& event)
	{
		// As an unsigned number a negative code becomes huge, so this one comparison keeps both
		// ends of the range out of the bit array.
		if (std::uint32_t(event.sym) < KeyCount) {
			_pressedKeys.set(std::uint64_t(event.sym), true);
		}
	}

	void Cinematics::OnKeyReleased(const Vorn::KeyboardEvent& event)
	{
		if (std::uint32_t(event.sym) < KeyCount) {
			_pressedKeys.set(std::uint64_t(event.sym), false);
		}
	}

	void Cinematics::OnTouchEvent(const Vorn::TouchEvent& event)
	{
		if (event.type == Vorn::TouchEventType::Down) {
			Skip();
		}
	}

	Vector2f Cinematics::ComputePictureRect(Vector2f view, Vector2f& size) const
	{
		const float r = float(_height) / float(std::max(_width, 1));
		const float R = view.Y / std::max(view.X, 1.0f);
		// Compares height over width of picture and view. A 640 × 480 picture (0.75) in a 1920 ×
		// 1080 view (0.5625) is limited by the height: it becomes 1440 × 1080 and starts at x 240.
		if (PreferencesCache::KeepAspectRatioForCinematics) {
			size = (r > R ? Vector2f(view.Y / r, view.Y) : Vector2f(view.X, view.X * r));
		} else {
			// Fills the width; a picture much taller than the view is cut at the top and the bottom instead of shrinking.
			size = Vector2f(view.X, (R < r - MaxCutAspect ? r - MaxCutAspect : std::min(r, R)) * view.X);
		}
		// A picture taller than the view gets a negative y, so it overhangs equally at both ends.
		// With the preference off, the same 640 × 480 picture is drawn 1920 wide and 0.59 × 1920 =
		// 1132.8 high, at y -26.
		return Vector2f(std::round((view.X - size.X) * 0.5f), std::round((view.Y - size.Y) * 0.5f));
	}

	Cinematics::CinematicsCanvas::CinematicsCanvas(Cinematics* owner) : _owner(owner)
	{
		Command.GetMaterial().SetBlendingEnabled(false);
	}

	bool Cinematics::CinematicsCanvas::OnDraw(Vorn::RenderQueue& renderQueue)
	{
		Cinematics& owner = *_owner;
		const Vorn::Texture* frame = owner._textures[owner._currentTexture].get();
		// Returning here queues nothing. A delay of 0 means no header was read, and the textures
		// are null without a rendering device.
		if (owner._frameDelay == 0.0f || frame == nullptr || owner._paletteTexture == nullptr || !Rendering::UseTexturedSpriteProgram(Command, true)) {
			return false;
		}
		const Vorn::Vector2i view = owner._upscalePass.GetViewSize();
		Vector2f size;
		const Vector2f position = owner.ComputePictureRect(Vector2f(float(view.X), float(view.Y)), size);
		DrawnPosition = position;
		DrawnSize = size;

		Command.RefreshUniformLookups();
		if (auto* texRect = Command.GetTexRectUniform()) {
			texRect->SetFloatValue(1.0f, 0.0f, 1.0f, 0.0f);
		}
		if (auto* spriteSize = Command.GetSpriteSizeUniform()) {
			spriteSize->SetFloatValue(size.X, size.Y);
		}
		if (auto* color = Command.GetColorUniform()) {
			color->SetFloatValue(1.0f, 1.0f, 1.0f, 1.0f);
		}
		if (auto* palOffset = Command.GetPalOffsetUniform()) {
			palOffset->SetFloatValue(0.0f);
		}
		Vorn::Material& material = Command.GetMaterial();
		// Unit 0 carries the palette indices and unit 1 the colours they select, so the two must
		// not change places.
		material.SetTexture(0, frame);
		material.SetTexture(1, owner._paletteTexture.get());
		Vorn::Matrix4x4f transformation;
		transformation[3] = Vorn::Vector4f(position.X, position.Y, 0.0f, 1.0f);
		Command.SetTransformation(transformation);
		renderQueue.AddCommand(&Command);
		return true;
	}
}
