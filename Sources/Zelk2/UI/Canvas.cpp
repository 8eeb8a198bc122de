/*
 * Turns immediate-mode draws of solids, textured quads and glyphs into render commands for the
 * queue of the current draw step. OnDraw() has to run first: it stores that queue and rewinds the
 * command pool and the glyph records, on which the later draws rely. Solid and textured quads are
 * scaled, moved and cut to ClipRect, then take one pooled command each. Text goes through
 * AcquireGlyphBatch(), then DrawGlyph() for each quad, then FinishGlyphBatches(), which brings the
 * already queued batch commands up to their real glyph count.
 */
#include "Zelk2/UI/Canvas.h"

#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/Material.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/Shader.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Rendering/SpritePrograms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using Vorn::Colorf;
using Vorn::Material;
using Vorn::Matrix4x4f;
using Vorn::RenderCommand;
using Vorn::Vector2f;
using Vorn::Vector4f;

namespace Zelk2::UI
{
	namespace
	{
		/** Normal: colour (source alpha, one minus source alpha); additive: (source alpha, one). The material keeps unchanged factors. */
		void selectBlending(Material& material, bool additive)
		{
			material.SetBlendingFactors(Vorn::RHI::BlendFactor::SrcAlpha, additive ? Vorn::RHI::BlendFactor::One : Vorn::RHI::BlendFactor::OneMinusSrcAlpha);
		}

		/** After a program change: its uniform memory, the quad as a strip of 4 vertices, and "uTexture" on unit 0. */
		void prepareQuadProgram(RenderCommand& command, bool withTexture)
		{
			Material& material = command.GetMaterial();
			material.ReserveUniformsDataMemory();
			command.GetGeometry().SetDrawParameters(Vorn::RHI::PrimitiveType::TriangleStrip, 0, 4);
			if (withTexture) {
				// A program without the sampler is accepted, and a sampler already at 0 is not
				// written again.
				if (auto* sampler = material.shaderUniforms.GetUniform("uTexture"); sampler != nullptr && sampler->GetIntValue(0) != 0) {
					sampler->SetIntValue(0);
				}
			}
		}

		Matrix4x4f translation(float x, float y)
		{
			// Just the translation column is replaced, which relies on a default-constructed
			// matrix being the identity.
			Matrix4x4f matrix;
			matrix[3] = Vector4f(x, y, 0.0f, 1.0f);
			return matrix;
		}

		/** Writes "texRect", "spriteSize" and "color" of the command's instance; a program without one of them skips it. */
		void setQuadUniforms(RenderCommand& command, const Vector4f* texRect, Vector2f size, const Colorf& color)
		{
			// A pooled command may have changed its program since its last use, so the lookups are
			// renewed before the getters below are asked.
			command.RefreshUniformLookups();
			if (texRect != nullptr) {
				if (auto* uniform = command.GetTexRectUniform(); uniform != nullptr) {
					uniform->SetFloatValue(texRect->X, texRect->Y, texRect->Z, texRect->W);
				}
			}
			if (auto* uniform = command.GetSpriteSizeUniform(); uniform != nullptr) {
				uniform->SetFloatValue(size.X, size.Y);
			}
			if (auto* uniform = command.GetColorUniform(); uniform != nullptr) {
				uniform->SetFloatVector(color.Data());
			}
		}

		/** The byte offset of `member` in `block`; false when the block has no such member. */
		template<class Block>
		bool memberOffset(Block& block, const char* member, std::int32_t& offset)
		{
			auto* uniform = block.GetUniform(member);
			if (uniform == nullptr) {
				return false;
			}
			// Both pointers lie in the data of the same block, so their difference is the member's
			// place within one instance. DrawGlyph() adds it to the start of the instance it
			// writes.
			offset = std::int32_t(uniform->GetDataPointer() - block.GetDataPointer());
			return true;
		}

		void finishBatch(Canvas::GlyphBatch& batch)
		{
			Vorn::RenderBatcher::DirectBatch& direct = batch.Batch;
			// Computed from the total count and not added up, so calling this again after more
			// glyphs simply raises the values. With 5 glyphs the command covers 5 strides of
			// instance data and 30 vertices.
			direct.instancesBlock->SetUsedSize(std::int32_t(direct.count * direct.stride));
			// The batched program builds each quad from the vertex index and its instance: one draw.
			direct.command->SetInstanceCount(0);
			direct.command->GetGeometry().SetDrawParameters(Vorn::RHI::PrimitiveType::Triangles, 0, 6 * direct.count);
		}
	}

	RenderCommand* Canvas::GlyphBatch::RentRenderCommand()
	{
		// The pool holds pointers, so commands already handed out keep their address when it
		// grows.
		if (PoolUsed >= std::int32_t(Pool.size())) {
			Pool.emplace_back(std::make_unique<RenderCommand>());
		}
		return Pool[std::size_t(PoolUsed++)].get();
	}

	Canvas::Canvas() : AnimTime(0.0f), DrawScale(1.0f), _renderCommandsUsed(0), _currentRenderQueue(nullptr) {}

	Canvas::~Canvas() = default;

	void Canvas::OnUpdate(float timeMult)
	{
		SceneNode::OnUpdate(timeMult);
		// The text animation runs on even while the node's own update is switched off.
		AnimTime += timeMult * 0.014f;
	}

	bool Canvas::OnDraw(Vorn::RenderQueue& renderQueue)
	{
		_currentRenderQueue = &renderQueue;
		_renderCommandsUsed = 0;
		// The key of a record (texture, tint mode, layer) survives the reset, so the same text
		// finds it again. Its count moves to LastGlyphCount, which sizes the next batch and shows
		// AcquireGlyphBatch() which records lie idle.
		for (GlyphBatch& batch : _glyphBatches) {
			batch.InUse = false;
			batch.LastGlyphCount = batch.GlyphCount;
			batch.GlyphCount = 0;
			// The base command came from the canvas pool rewound above; kept, it would soon point
			// to a command rented for another draw.
			batch.BaseCommand = nullptr;
			batch.Batch = Vorn::RenderBatcher::DirectBatch{};
			batch.PoolUsed = 0;
		}
		return false;
	}

	RenderCommand* Canvas::RentRenderCommand()
	{
		RenderCommand* command;
		if (_renderCommandsUsed < std::int32_t(_renderCommands.size())) {
			command = _renderCommands[std::size_t(_renderCommandsUsed)].get();
			// A palette texture of an earlier draw must not stay bound to a draw without palette.
			Material& material = command->GetMaterial();
			if (material.GetTexture(1) != nullptr) {
				material.SetTexture(1, nullptr);
			}
		} else {
			command = _renderCommands.emplace_back(std::make_unique<RenderCommand>()).get();
			// Switched on once, when the command is made; later rents do not set it again.
			command->GetMaterial().SetBlendingEnabled(true);
		}
		_renderCommandsUsed++;
		command->SetVisitOrder(0);
		return command;
	}

	RenderCommand* Canvas::RentTexturedRenderCommand(const Vorn::Texture* texture, Vorn::Shader* program)
	{
		Vorn::RHI::ShaderProgram* wanted = (program != nullptr ? program->GetShaderProgram()
															   : Vorn::RenderResources::GetDefaultShaderProgram(Material::ShaderProgramType::Sprite));
		// Checked before renting, so a dropped draw uses up no pooled command.
		if (wanted == nullptr || _currentRenderQueue == nullptr) {
			return nullptr;
		}
		RenderCommand* command = RentRenderCommand();
		Material& material = command->GetMaterial();
		// A command that already had this program keeps its uniform memory and draw parameters;
		// the setup runs only after a change.
		const bool changed = (program != nullptr ? material.SetShader(program) : material.SetDefaultSpriteShader());
		if (changed) {
			prepareQuadProgram(*command, true);
		}
		// The pooled command may have been additive at its last use, so the factors are chosen
		// anew.
		selectBlending(material, false);
		material.SetTexture(0, texture);
		return command;
	}

	bool Canvas::ClipQuad(Vector2f& pos, Vector2f& size, Vector4f* texCoords) const
	{
		// With clipping off even an empty quad passes; with it on, a quad of zero width or height
		// fails the test below.
		if (ClipRect.W <= 0.0f || ClipRect.H <= 0.0f) {
			return true;
		}
		const float left = std::max(ClipRect.X, pos.X);
		const float right = std::min(ClipRect.X + ClipRect.W, pos.X + size.X);
		const float top = std::max(ClipRect.Y, pos.Y);
		const float bottom = std::min(ClipRect.Y + ClipRect.H, pos.Y + size.Y);
		// A quad that only touches the rectangle at an edge has nothing inside it.
		if (!(left < right) || !(top < bottom)) {
			return false;
		}
		// A quad wholly inside keeps its exact values, untouched by the rounding of the
		// calculation below.
		if (left == pos.X && top == pos.Y && right == pos.X + size.X && bottom == pos.Y + size.Y) {
			return true;
		}
		// The fractions refer to the uncut quad, so they are taken before pos and size change. A
		// quad from x 0 to 100 cut to 25..75 gives 0.25 and 0.75: a scale u of 0.5 with offset 0.1
		// becomes scale 0.25 and offset 0.225. A mirrored rectangle, with a negative scale,
		// follows the same formula.
		if (texCoords != nullptr && size.X > 0.0f && size.Y > 0.0f) {
			const float uLeft = (left - pos.X) / size.X;
			const float uRight = (right - pos.X) / size.X;
			const float vTop = (top - pos.Y) / size.Y;
			const float vBottom = (bottom - pos.Y) / size.Y;
			const Vector4f source = *texCoords;
			*texCoords = Vector4f((uRight - uLeft) * source.X, uLeft * source.X + source.Y, (vBottom - vTop) * source.Z, vTop * source.Z + source.W);
		}
		pos = Vector2f(left, top);
		size = Vector2f(right - left, bottom - top);
		return true;
	}

	void Canvas::DrawSolid(Vector2f pos, std::uint16_t z, Vector2f size, const Colorf& color, bool additiveBlending)
	{
		Vorn::RHI::ShaderProgram* program = Vorn::RenderResources::GetDefaultShaderProgram(Material::ShaderProgramType::SpriteNoTexture);
		if (program == nullptr || _currentRenderQueue == nullptr) {
			return;
		}
		// Scale first, then offset: with DrawScale 2 and DrawOffset 5, x 10 lands at 25. Clipping
		// follows, because ClipRect is given in these final units.
		pos = pos * DrawScale + DrawOffset;
		size = size * DrawScale;
		// Clipped before renting, so an invisible quad takes no command from the pool.
		if (!ClipQuad(pos, size, nullptr)) {
			return;
		}
		RenderCommand* command = RentRenderCommand();
		Material& material = command->GetMaterial();
		if (material.GetShaderProgram() != program) {
			material.SetShaderProgram(program);
			prepareQuadProgram(*command, false);
		}
		selectBlending(material, additiveBlending);
		// The pool is shared with the textured draws, whose texture may still be set on unit 0.
		material.SetTexture(0, nullptr);
		setQuadUniforms(*command, nullptr, size, color * DrawColor);
		command->SetTransformation(translation(pos.X, pos.Y));
		command->SetLayer(z);
		_currentRenderQueue->AddCommand(command);
	}

	void Canvas::DrawPalettedTexture(const Vorn::Texture& texture, Vector2f pos, std::uint16_t z, Vector2f size, const Vector4f& texCoords,
		const Colorf& color, bool additiveBlending, std::int32_t paletteOffset)
	{
		// An angle of 0 takes the unrotated path of DrawTextured(), where the quad can be cut.
		DrawTextured(texture, pos, z, size, texCoords, 0.0f, color, additiveBlending, paletteOffset);
	}

	void Canvas::DrawPalettedTextureRotated(const Vorn::Texture& texture, Vector2f pos, std::uint16_t z, Vector2f size, const Vector4f& texCoords,
		float angle, const Colorf& color, bool additiveBlending, std::int32_t paletteOffset)
	{
		DrawTextured(texture, pos, z, size, texCoords, angle, color, additiveBlending, paletteOffset);
	}

	void Canvas::DrawTextured(const Vorn::Texture& texture, Vector2f pos, std::uint16_t z, Vector2f size, const Vector4f& texCoords, float angle,
		const Colorf& color, bool additiveBlending, std::int32_t paletteOffset)
	{
		if (_currentRenderQueue == nullptr) {
			return;
		}
		pos = pos * DrawScale + DrawOffset;
		size = size * DrawScale;
		Vector4f texRect = texCoords;
		// Angles up to 0.01 radians (about 0.6 degrees) count as unturned: such a quad is drawn
		// straight and can be cut exactly.
		const bool rotated = std::abs(angle) > 0.01f;
		if (rotated) {
			// Cutting a turned quad along the axes would show the wrong part of it: it is only culled.
			Vector2f clippedPos = pos;
			// Copies take the cut and are thrown away; the turned quad is drawn at full size with
			// its whole texture rectangle.
			Vector2f clippedSize = size;
			if (!ClipQuad(clippedPos, clippedSize, nullptr)) {
				return;
			}
		} else if (!ClipQuad(pos, size, &texRect)) {
			return;
		}

		const bool paletted = (paletteOffset >= 0);
		RenderCommand* command = RentRenderCommand();
		// On failure the rented command is just not queued; the next OnDraw() makes it available
		// again.
		if (!Rendering::UseTexturedSpriteProgram(*command, paletted)) {
			return;
		}
		selectBlending(command->GetMaterial(), additiveBlending);
		setQuadUniforms(*command, &texRect, size, color * DrawColor);
		// An offset too large for 16 bits falls back to 0 and is not wrapped: 70000 gives 0, not
		// 4464.
		ContentResolver::Get().ApplyPaletteToMaterial(command, const_cast<Vorn::Texture*>(&texture), paletted,
			std::uint16_t(paletted && paletteOffset < 65536 ? paletteOffset : 0));

		if (rotated) {
			// T(pos + size / 2) · Rz(angle) · T(-size / 2): the quad turns about its centre.
			Matrix4x4f transformation = translation(pos.X + size.X * 0.5f, pos.Y + size.Y * 0.5f);
			transformation.RotateZ(angle);
			// The last product, T(-size / 2), written out: it changes the translation column
			// alone. For a 100 x 20 quad at the origin the centre is (50, 10); half a turn negates
			// both axes, so the quad's first corner lands at (100, 20), as it should.
			transformation[3] = transformation[0] * (-size.X * 0.5f) + transformation[1] * (-size.Y * 0.5f) + transformation[3];
			command->SetTransformation(transformation);
		} else {
			command->SetTransformation(translation(pos.X, pos.Y));
		}
		command->SetLayer(z);
		_currentRenderQueue->AddCommand(command);
	}

	std::int32_t Canvas::AcquireGlyphBatch(const Vorn::Texture* texture, Vorn::Shader* tintProgram, std::uint16_t layer)
	{
		const bool isTinted = (tintProgram != nullptr);
		std::int32_t index = -1;
		std::int32_t freeIndex = -1;
		// One pass looks for the key and remembers the first idle record on the way, in case the
		// key is new.
		for (std::size_t i = 0; i < _glyphBatches.size(); i++) {
			const GlyphBatch& batch = _glyphBatches[i];
			if (batch.Texture == texture && batch.IsTinted == isTinted && batch.Layer == layer) {
				index = std::int32_t(i);
				break;
			}
			if (freeIndex < 0 && !batch.InUse && batch.LastGlyphCount == 0) {
				freeIndex = std::int32_t(i);
			}
		}
		if (index < 0) {
			// A record whose key had no glyphs for a whole frame is taken over by the new key.
			if (freeIndex >= 0) {
				index = freeIndex;
				// Assigning a fresh record also drops the old one's command pool, counts and
				// offsets.
				_glyphBatches[std::size_t(index)] = GlyphBatch{};
			} else {
				index = std::int32_t(_glyphBatches.size());
				// Growing the list may move the records, which is why callers are given an index
				// and not a pointer.
				_glyphBatches.emplace_back();
			}
			GlyphBatch& batch = _glyphBatches[std::size_t(index)];
			batch.Texture = texture;
			batch.IsTinted = isTinted;
			batch.Layer = layer;
		}

		GlyphBatch& batch = _glyphBatches[std::size_t(index)];
		// Later strings of the frame with the same key join the batch already begun.
		if (batch.InUse) {
			return index;
		}
		batch.InUse = true;
		// Stays false until the checks below have passed, so each early return leaves the record
		// on the path of one command per glyph.
		batch.CanBatch = false;
		batch.BaseCommand = RentTexturedRenderCommand(texture, tintProgram);
		if (batch.BaseCommand == nullptr) {
			return index;
		}
		batch.BaseCommand->SetLayer(layer);
		Vorn::RHI::UniformBlockCache* block = batch.BaseCommand->GetInstanceBlock();
		// An instance cannot be written without these four members; "palOffset" below is optional.
		if (block == nullptr || !memberOffset(*block, "modelMatrix", batch.ModelMatrixOffset) || !memberOffset(*block, "color", batch.ColorOffset) ||
			!memberOffset(*block, "texRect", batch.TexRectOffset) || !memberOffset(*block, "spriteSize", batch.SpriteSizeOffset)) {
			return index;
		}
		if (!memberOffset(*block, "palOffset", batch.PalOffsetOffset)) {
			batch.PalOffsetOffset = -1;
		}
		// Layer 0 lies just in front of the camera's near plane, layer 65535 at its far plane, as every command's depth.
		const Vorn::Camera* camera = Vorn::RenderResources::GetCurrentCamera();
		const float nearPlane = (camera != nullptr ? camera->GetNear() : Vorn::Camera::DefaultNear);
		const float farPlane = (camera != nullptr ? camera->GetFar() : Vorn::Camera::DefaultFar);
		// Computed here because DrawGlyph() writes the instance matrices itself and copies this
		// depth into each. For layer 0 the product is 0, which leaves near plane + Step.
		constexpr float Step = RenderCommand::LayerStep;
		batch.Depth = (nearPlane + Step) + (farPlane - nearPlane - Step) * float(layer) * Step;
		batch.CanBatch = true;
		return index;
	}

	void Canvas::DrawGlyph(std::int32_t batchIndex, Vorn::Shader* tintProgram, Vector2f pos, Vector2f size, const Vector4f& texRect,
		const Colorf& color, std::uint32_t remainingBytes)
	{
		// Nothing from here on applies DrawScale, DrawOffset, DrawColor or ClipRect: position,
		// size and colour are used as the caller passes them.
		GlyphBatch& batch = _glyphBatches[std::size_t(batchIndex)];
		// True for the first glyph of the frame and again whenever the current batch is full.
		if (batch.CanBatch && (batch.Batch.command == nullptr || batch.Batch.count >= batch.Batch.capacity)) {
			if (batch.Batch.command != nullptr) {
				// The full batch is already queued but is about to be replaced in the record,
				// where FinishGlyphBatches() could no longer reach it, so its counts are settled
				// now.
				finishBatch(batch);
			}
			// Sized by the rest of the text, or by what the previous frame needed when that was more.
			std::uint32_t estimate = remainingBytes / 2 + 1;
			// The first test keeps the unsigned subtraction from wrapping. With 60 bytes left the
			// text suggests 31 glyphs; if the last frame had 300 and 100 are drawn so far, 200 is
			// used.
			if (batch.LastGlyphCount > batch.GlyphCount && batch.LastGlyphCount - batch.GlyphCount > estimate) {
				estimate = batch.LastGlyphCount - batch.GlyphCount;
			}
			Vorn::RenderBatcher* batcher = Vorn::RenderResources::GetRenderBatcher();
			// A new command for each batch, since those filled earlier in the frame are still in
			// the queue.
			RenderCommand* target = batch.RentRenderCommand();
			if (batcher != nullptr && _currentRenderQueue != nullptr && batcher->BeginDirectBatch(*batch.BaseCommand, estimate, batch.Batch, target)) {
				// Queued while still empty; its size and vertex count follow in finishBatch().
				_currentRenderQueue->AddCommand(batch.Batch.command);
			} else {
				// The record's remaining glyphs of this frame become single commands, and the next
				// frame tries batching again. Clearing Batch keeps FinishGlyphBatches() away from
				// it.
				batch.CanBatch = false;
				batch.Batch = Vorn::RenderBatcher::DirectBatch{};
			}
		}
		if (!batch.CanBatch) {
			DrawGlyphAlone(batch, tintProgram, pos, size, texRect, color);
			return;
		}

		Vorn::RenderBatcher::DirectBatch& direct = batch.Batch;
		std::uint8_t* instance = direct.instancesData + std::size_t(direct.count) * direct.stride;
		// Written straight into the instance, piece by piece: a whole matrix built on the stack first
		// costs more than the rest of the glyph.
		static constexpr float IdentityColumns[12] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
		std::uint8_t* matrix = instance + batch.ModelMatrixOffset;
		// Fills bytes 0 to 47, the first three columns; the translation column follows in bytes 48
		// to 63.
		std::memcpy(matrix, IdentityColumns, sizeof(IdentityColumns));
		const float one = 1.0f;
		std::memcpy(matrix + 48, &pos.X, sizeof(float));
		std::memcpy(matrix + 52, &pos.Y, sizeof(float));
		std::memcpy(matrix + 56, &batch.Depth, sizeof(float));
		std::memcpy(matrix + 60, &one, sizeof(float));
		// Copies four floats starting at R, so the colour's components must lie next to each other
		// in memory; the same holds for texRect from X.
		std::memcpy(instance + batch.ColorOffset, &color.R, 4 * sizeof(float));
		std::memcpy(instance + batch.TexRectOffset, &texRect.X, 4 * sizeof(float));
		std::memcpy(instance + batch.SpriteSizeOffset, &size.X, sizeof(float));
		std::memcpy(instance + batch.SpriteSizeOffset + 4, &size.Y, sizeof(float));
		// Glyphs use no palette offset; 0 is written explicitly so that nothing depends on what
		// the instance memory held.
		if (batch.PalOffsetOffset >= 0) {
			const float noOffset = 0.0f;
			std::memcpy(instance + batch.PalOffsetOffset, &noOffset, sizeof(noOffset));
		}
		// This count starts over with each batch, while GlyphCount runs through the frame and
		// becomes LastGlyphCount.
		direct.count++;
		batch.GlyphCount++;
	}

	void Canvas::DrawGlyphAlone(const GlyphBatch& batch, Vorn::Shader* tintProgram, Vector2f pos, Vector2f size, const Vector4f& texRect,
		const Colorf& color)
	{
		RenderCommand* command = RentTexturedRenderCommand(batch.Texture, tintProgram);
		// Null also covers a missing queue, so the queue can be used below without another test.
		if (command == nullptr) {
			return;
		}
		setQuadUniforms(*command, &texRect, size, color);
		command->SetTransformation(translation(pos.X, pos.Y));
		command->SetLayer(batch.Layer);
		_currentRenderQueue->AddCommand(command);
	}

	void Canvas::FinishGlyphBatches()
	{
		// May run after each string: glyphs appended later raise the counts at the next call.
		// Batches that filled up were finished in DrawGlyph().
		for (GlyphBatch& batch : _glyphBatches) {
			if (batch.InUse && batch.Batch.command != nullptr) {
				finishBatch(batch);
			}
		}
	}
}
