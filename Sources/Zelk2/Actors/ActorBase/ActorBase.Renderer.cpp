// The scene node embedded in every actor: it drives the actor's update, advances the animation
// clock, picks the frame and mirrors it with the hotspot kept in place, and draws it through one of
// five shader effects (plain, outline, white mask, partial white mask, frozen), each with a palette
// variant for palette-indexed sheets.

#include "Zelk2/Actors/ActorBase.h"

#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Rendering/PrecompiledShaders.h"
#include "Zelk2/Resources/GenericGraphicResource.h"

#include <algorithm>
#include <cmath>

using Zelk2::Rendering::PrecompiledShader;

namespace Zelk2::Actors
{
	namespace
	{
		/** Frames of 1/60 s make one second of the animation clock. */
		constexpr float FramesPerSecond = 60.0f;
		/** The outline grows to this strength, the frozen look to full. */
		constexpr float OutlineMaximum = 0.8f;
		constexpr float OutlineRamp = 0.06f;
		constexpr float FrozenRamp = 0.14f;

		bool carriesEffectParameters(RendererType type) noexcept
		{
			return type == RendererType::Outline || type == RendererType::FrozenMask;
		}

		/** The program of an effect; null for the plain effect without palette (the engine's own sprite program). */
		Vorn::Shader* effectProgram(RendererType type, bool palette)
		{
			PrecompiledShader slot;
			switch (type) {
				case RendererType::Outline: slot = (palette ? PrecompiledShader::OutlinePalette : PrecompiledShader::Outline); break;
				case RendererType::WhiteMask: slot = (palette ? PrecompiledShader::WhiteMaskPalette : PrecompiledShader::WhiteMask); break;
				case RendererType::PartialWhiteMask:
					slot = (palette ? PrecompiledShader::PartialWhiteMaskPalette : PrecompiledShader::PartialWhiteMask);
					break;
				case RendererType::FrozenMask: slot = (palette ? PrecompiledShader::FrozenMaskPalette : PrecompiledShader::FrozenMask); break;
				default:
					if (!palette) {
						return nullptr;
					}
					slot = PrecompiledShader::PaletteRemap;
					break;
			}
			return ContentResolver::Get().GetPrecompiledShader(slot);
		}
	}

	ActorBase::ActorRenderer::ActorRenderer(ActorBase* owner)
		: _paused(false), _frameColumns(0), _frameRows(0), _frameWidth(0), _frameHeight(0), _graphics(nullptr), _loopMode(1), _firstFrame(0),
		  _frameCount(0), _duration(0.0f), _time(0.0f), _currentFrame(0), _owner(owner), _rendererType(RendererType::Default), _effectProgress(0.0f),
		  _paletteOverride(-1), _usesPalette(false), _animPaletteOffset(0), _isFlippedX(false), _isFlippedY(false)
	{
		_renderCommand.GetMaterial().SetBlendingEnabled(true);
	}

	ActorBase::ActorRenderer::~ActorRenderer() = default;

	void ActorBase::ActorRenderer::OnUpdate(float timeMult)
	{
		_owner->_framePosition = _owner->_position;
		_owner->OnUpdate(timeMult);
		_owner->UpdateRenderPosition();

		if (_frameCount > 0 && !_paused) {
			AdvanceAnimation(timeMult);
		}

		if (_rendererType == RendererType::Outline && _effectProgress < OutlineMaximum) {
			_effectProgress = std::min(_effectProgress + OutlineRamp * timeMult, OutlineMaximum);
			RefreshEffectColor();
		} else if (_rendererType == RendererType::FrozenMask && _effectProgress < 1.0f) {
			_effectProgress = std::min(_effectProgress + FrozenRamp * timeMult, 1.0f);
			RefreshEffectColor();
		}

		SpriteNode::OnUpdate(timeMult);
	}

	void ActorBase::ActorRenderer::AdvanceAnimation(float timeMult)
	{
		const float dt = timeMult / FramesPerSecond;
		if (_loopMode == 2) {
			return;
		}
		if (_loopMode == 0) {
			if (_time < _duration) {
				_time += dt;
				// Reaching the end counts: a clock that lands on it exactly would otherwise stop there unfinished.
				if (_time >= _duration) {
					_owner->OnAnimationFinished();
				}
				UpdateVisibleFrame();
			}
			return;
		}
		_time += dt;
		if (_time > _duration) {
			_time = (_duration > 0.0f ? std::fmod(_time, _duration) : 0.0f);
			_owner->OnAnimationFinished();
		}
		UpdateVisibleFrame();
	}

	void ActorBase::ActorRenderer::UpdateVisibleFrame()
	{
		const std::int32_t c = _frameCount;
		std::int32_t index = 0;
		if (c > 0 && _duration > 0.0f) {
			const float f = float(c) * _time / _duration;
			// A time not a number or out of range gives the first frame rather than an undefined conversion.
			const float whole = (std::isfinite(f) ? std::floor(f) : 0.0f);
			if (_loopMode == 0 || _loopMode == 2) {
				index = std::int32_t(std::clamp(whole, 0.0f, float(c - 1)));
			} else {
				const float wrapped = std::fmod(whole, float(c));
				index = std::int32_t(wrapped < 0.0f ? wrapped + float(c) : wrapped);
			}
		}
		// An animation without frames shows its first one, never the one before it.
		std::int64_t current = std::int64_t(_firstFrame) + index;
		Vorn::Recti rect;
		_frameTrim = Vorn::Vector2i();
		if (_graphics != nullptr) {
			// Never a frame past the sheet: a record may name frames it does not hold.
			const std::int32_t total = _graphics->GetSheetFrameCount();
			current = std::clamp<std::int64_t>(current, 0, std::max(total - 1, 0));
			rect = _graphics->GetFrameRect(std::int32_t(current));
			if (!_graphics->Frames.empty()) {
				const Resources::FrameEntry& entry = _graphics->Frames[std::size_t(current)];
				_frameTrim = Vorn::Vector2i(entry.OffsetX, entry.OffsetY);
			}
		} else {
			current = std::max<std::int64_t>(current, 0);
			const std::int32_t columns = std::max(_frameColumns, 1);
			rect = Vorn::Recti(std::int32_t(current % columns) * _frameWidth, std::int32_t(current / columns) * _frameHeight, _frameWidth, _frameHeight);
		}
		_currentFrame = std::int32_t(current);

		SetSize(float(rect.W), float(rect.H));
		if (_isFlippedX) {
			rect.X += rect.W;
			rect.W = -rect.W;
		}
		if (_isFlippedY) {
			rect.Y += rect.H;
			rect.H = -rect.H;
		}
		SetTexRect(rect);
		UpdateAnchor();
	}

	void ActorBase::ActorRenderer::UpdateAnchor()
	{
		const float w = float(std::abs(_texRect.W));
		const float h = float(std::abs(_texRect.H));
		const float ox = float(_frameTrim.X);
		const float oy = float(_frameTrim.Y);
		const float x = (_isFlippedX ? w + ox - _hotspot.X : _hotspot.X - ox);
		const float y = (_isFlippedY ? h + oy - _hotspot.Y : _hotspot.Y - oy);
		SetAnchorPoint(Vorn::Vector2f(x, y));
	}

	void ActorBase::ActorRenderer::SetFlippedX(bool flipped)
	{
		if (flipped == _isFlippedX) {
			return;
		}
		_isFlippedX = flipped;
		Vorn::Recti rect = _texRect;
		rect.X += rect.W;
		rect.W = -rect.W;
		SetTexRect(rect);
		if (_owner->_animation != nullptr || _owner->_transition != nullptr) {
			UpdateAnchor();
		}
	}

	void ActorBase::ActorRenderer::SetFlippedY(bool flipped)
	{
		if (flipped == _isFlippedY) {
			return;
		}
		_isFlippedY = flipped;
		Vorn::Recti rect = _texRect;
		rect.Y += rect.H;
		rect.H = -rect.H;
		SetTexRect(rect);
		if (_owner->_animation != nullptr || _owner->_transition != nullptr) {
			UpdateAnchor();
		}
	}

	bool ActorBase::ActorRenderer::OnDraw(Vorn::RenderQueue& queue)
	{
		if (_owner->OnDraw(queue)) {
			return true;
		}
		if (_width == 0.0f || _height == 0.0f) {
			return false;
		}
		// The first draw gives the node the program of its effect: before it, the render resources may not exist.
		if (_renderCommand.GetMaterial().GetShaderProgram() == nullptr && !ContentResolver::Get().IsHeadless()) {
			ApplyRendererType(_rendererType);
		}
		return SpriteNode::OnDraw(queue);
	}

	bool ActorBase::ActorRenderer::OnTextureChanged(Vorn::Texture* texture)
	{
		static_cast<void>(texture);
		if (!carriesEffectParameters(_rendererType)) {
			return false;
		}
		RefreshEffectColor();
		return true;
	}

	void ActorBase::ActorRenderer::RefreshEffectColor()
	{
		if (_texture == nullptr || _texture->GetWidth() <= 0 || _texture->GetHeight() <= 0) {
			return;
		}
		SetColor(Vorn::Colorf(1.0f / float(_texture->GetWidth()), 1.0f / float(_texture->GetHeight()), 1.0f, std::clamp(_effectProgress, 0.0f, 1.0f)));
	}

	void ActorBase::ActorRenderer::SetRendererType(RendererType type)
	{
		if (type == _rendererType) {
			return;
		}
		const RendererType previous = _rendererType;
		_rendererType = type;
		if (ContentResolver::Get().IsHeadless()) {
			return;
		}
		ApplyRendererType(previous);
	}

	void ActorBase::ActorRenderer::SetPaletteOverride(std::int32_t paletteOffset)
	{
		if (paletteOffset == _paletteOverride) {
			return;
		}
		_paletteOverride = paletteOffset;
		if (!ContentResolver::Get().IsHeadless()) {
			ApplyRendererType(_rendererType);
		}
	}

	void ActorBase::ActorRenderer::ApplyRendererType(RendererType previous)
	{
		ContentResolver& resolver = ContentResolver::Get();
		Vorn::Material& material = _renderCommand.GetMaterial();
		const bool palette = (_paletteOverride >= 0 || _usesPalette);
		Vorn::Shader* program = effectProgram(_rendererType, palette);

		const bool changed = (_rendererType == RendererType::Default && !palette ? material.SetDefaultSpriteShader()
																				 : program != nullptr && material.SetShader(program));
		if (changed) {
			OnShaderChanged();
			_renderCommand.GetGeometry().SetDrawParameters(Vorn::RHI::PrimitiveType::TriangleStrip, 0, 4);
			if (carriesEffectParameters(_rendererType)) {
				_effectProgress = 0.0f;
				RefreshEffectColor();
			} else {
				const float alpha = (carriesEffectParameters(previous) ? 1.0f : std::clamp(_color.A, 0.0f, 1.0f));
				SetColor(Vorn::Colorf(1.0f, 1.0f, 1.0f, alpha));
			}
		}

		if (palette) {
			if (Vorn::RHI::UniformCache* sampler = material.shaderUniforms.GetUniform("uTexturePalette"); sampler != nullptr) {
				sampler->SetIntValue(1);
			}
			material.SetTexture(1, resolver.GetPalettesTexture());
			SetPaletteOffset(float(_paletteOverride >= 0 ? _paletteOverride : _animPaletteOffset));
		} else {
			SetPaletteOffset(0.0f);
		}
	}
}
