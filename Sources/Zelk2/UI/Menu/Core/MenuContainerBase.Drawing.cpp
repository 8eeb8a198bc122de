/*
 * Draws the three canvases of a menu container, gives sections the helpers they draw with, and
 * starts menu sounds. Each canvas's draw step makes itself the current canvas and calls
 * DrawCanvasLayer(), which by default goes on to DrawSections(). The sections called from there
 * use helpers such as DrawElement(), which find their target through GetDrawCanvas(), so a helper
 * lands on whichever canvas was made current last. Elements and sounds are both looked up in the
 * menu metadata, and a missing one is skipped without stopping the menu.
 */
#include "Zelk2/UI/Menu/Core/MenuContainerBase.h"

#include "Shared/Base/Log.h"
#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Base/Random.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Primitives/Vector3.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Rendering/UpscaleRenderPass.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/Menu/Core/MenuSection.h"

#include <algorithm>
#include <cmath>

using Vorn::Colorf;
using Vorn::Vector2f;
using Vorn::Vector4f;

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** The top-left corner of something of `size` whose `alignment` point is (x, y). */
		Vector2f alignedCorner(float x, float y, Alignment alignment, Vector2f size)
		{
			// With x = 100 and a width of 40, the corner is at 100 for left, 80 for centre and 60
			// for right alignment.
			switch (HorizontalPart(alignment)) {
				case Alignment::Center: x -= size.X * 0.5f; break;
				case Alignment::Right: x -= size.X; break;
				default: break;
			}
			switch (VerticalPart(alignment)) {
				case Alignment::Center: y -= size.Y * 0.5f; break;
				case Alignment::Bottom: y -= size.Y; break;
				default: break;
			}
			return {x, y};
		}

		/** Whole pixels, halves away from zero. */
		Vector2f rounded(Vector2f position)
		{
			return {std::round(position.X), std::round(position.Y)};
		}

		/** The palette offset an animation is drawn with: its own for an index sheet, none for a colour sheet. */
		std::int32_t paletteOffsetOf(const Resources::AnimationEntry& animation)
		{
			// -1 stands for no palette, which is also what DrawTexture() passes for plain
			// textures.
			return (animation.Graphics->HasFlag(Resources::GenericGraphicResourceFlags::Indexed) ? std::int32_t(animation.PaletteOffset) : -1);
		}
	}

	void MenuCanvas::OnUpdate(float timeMult)
	{
		// The base step goes first because the callback below can destroy the container, and with
		// it this canvas, which the container owns.
		Canvas::OnUpdate(timeMult);
		if (_layer == MenuContainerBase::MainCanvas) {
			// The container may be gone when this returns (the pause menu resumed its level): the last thing done here.
			_owner->OnMainCanvasUpdate(timeMult);
		}
	}

	bool MenuCanvas::OnDraw(Vorn::RenderQueue& renderQueue)
	{
		if (_layer == MenuContainerBase::ClippedCanvas && _owner->GetSectionCount() == 0) {
			return false;
		}
		Canvas::OnDraw(renderQueue);
		// The view size must be set before the layer is drawn: DrawSections() passes it to the
		// transition, which derives its slide and zoom distances from it.
		ViewSize = _owner->GetCanvasViewSize();
		_owner->SetCurrentCanvas(_layer);
		_owner->DrawCanvasLayer(*this, _layer);
		return true;
	}

	void MenuContainerBase::CreateCanvases()
	{
		// Relies on the canvas indexes being consecutive, since they also index the array.
		for (std::int32_t layer = MainCanvas; layer <= OverlayCanvas; layer++) {
			_canvases[layer] = std::make_unique<MenuCanvas>(this, layer);
		}
	}

	// Call CreateCanvases() first: the canvases are used here without a null check.
	void MenuContainerBase::AttachCanvases(Rendering::UpscaleRenderPassWithLayers& pass)
	{
		_canvases[MainCanvas]->SetParent(pass.GetNode());
		_canvases[ClippedCanvas]->SetParent(pass.GetClippedNode());
		_canvases[OverlayCanvas]->SetParent(pass.GetOverlayNode());
	}

	void MenuContainerBase::DetachCanvases()
	{
		for (std::int32_t layer = OverlayCanvas; layer >= MainCanvas; layer--) {
			// The check lets this run even if CreateCanvases() was never called.
			if (_canvases[layer] != nullptr) {
				_canvases[layer]->RemoveFromParent();
			}
		}
	}

	Vorn::Vector2i MenuContainerBase::GetCanvasViewSize()
	{
		return GetViewSize();
	}

	void MenuContainerBase::DrawCanvasLayer(Canvas& canvas, std::int32_t layer)
	{
		DrawSections(&canvas, layer);
	}

	void MenuContainerBase::OnMainCanvasUpdate(float) {}

	Canvas* MenuContainerBase::GetDrawCanvas() const noexcept
	{
		// Null for an index outside 0 to 2 or before the canvases are made, which is why the
		// drawing helpers test the result.
		return GetCanvas(_currentCanvas);
	}

	void MenuContainerBase::DrawSections(Canvas* canvas, std::int32_t layer)
	{
		if (canvas == nullptr) {
			return;
		}
		auto draw = [canvas, layer](MenuSection* section) {
			switch (layer) {
				case 0: section->OnDraw(canvas); break;
				case 1: section->OnDrawClipped(canvas); break;
				default: section->OnDrawOverlay(canvas); break;
			}
		};
		// Keeps the section pointers fetched below valid if a draw call takes a section off the
		// stack: Retire() then holds it until this scope ends.
		SectionCallScope scope(*this);
		MenuSection* current = GetCurrentSection();
		if (_transition.State == SectionTransition::None) {
			if (current != nullptr) {
				draw(current);
			}
			return;
		}
		// A back transition owns its outgoing section in Leaving. A forward one only points at it
		// through Previous, because it is still on the stack.
		MenuSection* outgoing = (_transition.Leaving != nullptr ? _transition.Leaving.get() : _transition.Previous);
		if (outgoing != nullptr) {
			_transition.Apply(*canvas, false, _transitionInfo, canvas->ViewSize);
			draw(outgoing);
		}
		// Apply() overwrites offset, scale and colour together, so nothing of the outgoing side's
		// state carries over into the incoming side.
		_transition.Apply(*canvas, true, _transitionInfo, canvas->ViewSize);
		if (current != nullptr) {
			draw(current);
		}
		// Restores the canvas defaults, so that whatever is drawn on it afterwards is not moved,
		// scaled or faded with the sections.
		canvas->DrawOffset = Vector2f();
		canvas->DrawScale = 1.0f;
		canvas->DrawColor = Colorf();
	}

	void MenuContainerBase::DrawElement(AnimState state, std::int32_t frame, float x, float y, std::uint16_t z, Alignment alignment,
		const Colorf& color, float scaleX, float scaleY, bool additive, bool unaligned)
	{
		Canvas* canvas = GetDrawCanvas();
		Resources::AnimationEntry* animation = (_metadata != nullptr ? _metadata->FindAnimation(state) : nullptr);
		if (canvas == nullptr || animation == nullptr || animation->Graphics->Texture == nullptr) {
			return;
		}
		const Resources::GenericGraphicResource& graphics = *animation->Graphics;
		// A negative frame asks for the running animation. A frame of 0 or more is used as given,
		// without adding FrameOffset.
		if (frame < 0) {
			// Played by the main canvas's clock.
			std::int32_t step = 0;
			if (animation->FrameCount > 1 && animation->FrameDuration > 0.0f) {
				// The main canvas's time is used whichever canvas is being drawn, so an element
				// shows the same step on all layers.
				const Canvas* mainCanvas = GetCanvas(MainCanvas);
				const float animTime = (mainCanvas != nullptr ? mainCanvas->AnimTime : 0.0f);
				// FrameDuration is the time of the whole loop here: 8 frames, a duration of 2 and
				// a time of 3 give 12, which wraps to step 4.
				const float cycles = float(animation->FrameCount) * animTime / animation->FrameDuration;
				// The limit stays below the largest 32-bit integer, because converting a larger or
				// non-finite float to an integer is undefined. Such values show the first step.
				step = (std::isfinite(cycles) && cycles < 2.0e9f ? std::int32_t(cycles) % animation->FrameCount : 0);
			}
			frame = animation->FrameOffset + step;
		}

		const Vector2f frameSize(float(graphics.FrameSize.X), float(graphics.FrameSize.Y));
		// Alignment uses the full scaled frame size, not the size of a single packed frame, so the
		// frames of an animation keep their places relative to each other.
		Vector2f position = alignedCorner(x, y, alignment, Vector2f(frameSize.X * scaleX, frameSize.Y * scaleY));
		if (!unaligned) {
			position = rounded(position);
		}
		const Vorn::Recti source = graphics.GetFrameRect(frame);
		Vector2f size(frameSize.X * scaleX, frameSize.Y * scaleY);
		// Sheets with a frame table store a size and an offset for each frame, and both scale with
		// the element. The offset is added after rounding, so an offset of 3 at scale 0.5 moves
		// the frame by 1.5 pixels. An index past the table takes the size and offset of entry 0.
		if (!graphics.Frames.empty()) {
			const Resources::FrameEntry& entry =
				(std::size_t(frame) < graphics.Frames.size() ? graphics.Frames[std::size_t(frame)] : graphics.Frames[0]);
			size = Vector2f(float(entry.Width) * scaleX, float(entry.Height) * scaleY);
			position = position + Vector2f(float(entry.OffsetX) * scaleX, float(entry.OffsetY) * scaleY);
		}
		const Vorn::Texture& texture = *graphics.Texture;
		// A reported size of 0 becomes 1 to keep the divisions below defined.
		const float textureWidth = float(texture.GetWidth() > 0 ? texture.GetWidth() : 1);
		const float textureHeight = float(texture.GetHeight() > 0 ? texture.GetHeight() : 1);
		// The order is width scale, left offset, height scale, top offset. A source 32 wide at X =
		// 64 in a texture 256 wide gives 0.125 and 0.25.
		const Vector4f texCoords(float(source.W) / textureWidth, float(source.X) / textureWidth, float(source.H) / textureHeight,
			float(source.Y) / textureHeight);
		canvas->DrawPalettedTexture(texture, position, z, size, texCoords, color, additive, paletteOffsetOf(*animation));
	}

	void MenuContainerBase::DrawElementRegion(AnimState state, float x, float y, std::uint16_t z, Alignment alignment, const Colorf& color,
		Vector2f size, const Vector4f& texCoords, bool unaligned)
	{
		Canvas* canvas = GetDrawCanvas();
		Resources::AnimationEntry* animation = (_metadata != nullptr ? _metadata->FindAnimation(state) : nullptr);
		if (canvas == nullptr || animation == nullptr || animation->Graphics->Texture == nullptr) {
			return;
		}
		// The caller's size is the final size on the canvas; the animation's frame size and frame
		// table play no part here.
		Vector2f position = alignedCorner(x, y, alignment, size);
		if (!unaligned) {
			position = rounded(position);
		}
		canvas->DrawPalettedTexture(*animation->Graphics->Texture, position, z, size, texCoords, color, false, paletteOffsetOf(*animation));
	}

	void MenuContainerBase::DrawSolid(float x, float y, std::uint16_t z, Alignment alignment, Vector2f size, const Colorf& color, bool additive)
	{
		if (Canvas* canvas = GetDrawCanvas()) {
			canvas->DrawSolid(rounded(alignedCorner(x, y, alignment, size)), z, size, color, additive);
		}
	}

	void MenuContainerBase::DrawTexture(const Vorn::Texture& texture, float x, float y, std::uint16_t z, Alignment alignment, Vector2f size,
		const Colorf& color, bool unaligned)
	{
		Canvas* canvas = GetDrawCanvas();
		if (canvas == nullptr) {
			return;
		}
		Vector2f position = alignedCorner(x, y, alignment, size);
		if (!unaligned) {
			position = rounded(position);
		}
		// A scale of 1 and an offset of 0 on both axes cover the whole texture.
		canvas->DrawPalettedTexture(texture, position, z, size, Vector4f(1.0f, 0.0f, 1.0f, 0.0f), color, false, -1);
	}

	Vector2f MenuContainerBase::MeasureString(Haxel::Containers::StringView text, float scale, float charSpacing, float lineSpacing)
	{
		// Without a font every text measures zero, so layout code still gets a usable value.
		return (_smallFont != nullptr ? _smallFont->MeasureString(text, scale, charSpacing, lineSpacing) : Vector2f());
	}

	void MenuContainerBase::DrawStringShadow(Haxel::Containers::StringView text, std::int32_t& charOffset, float x, float y, std::uint16_t z,
		Alignment alignment, const Colorf& color, float scale, float angleOffset, float varianceX, float varianceY, float speed, float charSpacing,
		float lineSpacing)
	{
		Canvas* canvas = GetDrawCanvas();
		if (canvas == nullptr || _smallFont == nullptr) {
			return;
		}
		// The shadow counts the characters with a copy, so that the text waves as it would alone.
		std::int32_t shadowOffset = charOffset;
		// The shadow lies 2.8 pixels lower at scale 1 and 1.4 at scale 0.5. Its depth is fixed at
		// 620, whatever `z` the text has.
		_smallFont->DrawString(canvas, text, shadowOffset, x, y + 2.8f * scale, 620, alignment, Colorf(0.0f, 0.0f, 0.0f, 0.29f), scale, angleOffset,
			varianceX, varianceY, speed, charSpacing, lineSpacing);
		_smallFont->DrawString(canvas, text, charOffset, x, y, z, alignment, color, scale, angleOffset, varianceX, varianceY, speed, charSpacing,
			lineSpacing);
	}

	void MenuContainerBase::DrawStringGlow(Haxel::Containers::StringView text, std::int32_t& charOffset, float x, float y, std::uint16_t z,
		Alignment alignment, const Colorf& color, float scale, float angleOffset, float varianceX, float varianceY, float speed, float charSpacing,
		float lineSpacing)
	{
		const float width = MeasureString(text, scale, charSpacing, 1.0f).X;
		// Scale 1 gives an alpha of 0.4; from scale 2.5 upwards it stays at 1.
		const float glowAlpha = std::min(std::max(0.4f * scale, 0.0f), 1.0f);
		// The glow sits 40 below the text's depth. Without the test, a `z` of 30 would wrap round
		// to 65526 in 16 bits and land far in front or behind. Its width follows the text: 70
		// pixels of text give a horizontal scale of 6.
		DrawElement(MenuElement::Glow, 0, x, y, std::uint16_t(z >= 40 ? z - 40 : 0), alignment, Colorf(1.0f, 1.0f, 1.0f, glowAlpha), (width + 30.0f) * 0.06f,
			4.0f * scale, true, true);
		DrawStringShadow(text, charOffset, x, y, z, alignment, color, scale, angleOffset, varianceX, varianceY, speed, charSpacing, lineSpacing);
	}

	void MenuContainerBase::PlaySfx(Haxel::Containers::StringView identifier, float gain)
	{
		if (_metadata == nullptr) {
			return;
		}
		auto found = _metadata->Sounds.find(identifier);
		// Samples are requested on first use. The last test catches a request that reports success
		// but leaves no buffers, which would make the indexing below invalid.
		if (found == _metadata->Sounds.end() ||
			(found->second.Buffers.empty() && !ContentResolver::Get().RequestSound(found->second)) || found->second.Buffers.empty()) {
			LOGE("Sound effect \"{}\" was not found", identifier);
			return;
		}
		Resources::SoundEntry& sound = found->second;
		const std::uint32_t count = std::uint32_t(sound.Buffers.size());
		const std::uint32_t index = (count > 1 ? Vorn::Random().Next(0, count) : 0);
		// A slot in the sample list can be null, so both the slot and its buffer are checked
		// before a player is made.
		Vorn::AudioBuffer* buffer = (sound.Buffers[index] != nullptr ? sound.Buffers[index]->Buffer.get() : nullptr);
		if (buffer == nullptr) {
			LOGE("Sound effect \"{}\" was not found", identifier);
			return;
		}
		std::shared_ptr<Vorn::AudioBufferPlayer> player = std::make_shared<Vorn::AudioBufferPlayer>(buffer);
		player->setPosition(Vorn::Vector3f(0.0f, 0.0f, 100.0f));
		player->setGain(gain * PreferencesCache::MasterVolume * PreferencesCache::SfxVolume);
		// The position counts from the listener, so a menu sound keeps the same distance wherever
		// the listener is.
		player->setSourceRelative(true);
		player->play();
		// The list keeps the player alive while it sounds; RemoveStoppedSounds() drops it
		// afterwards.
		_playingSounds.push_back(std::move(player));
	}
}
