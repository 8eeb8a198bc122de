/*
 * Draws one rectangle of a sprite sheet as a turned, tinted quad through a render command that the
 * piece owns. Create must run before Draw can succeed; Draw then rewrites that same command on
 * each call and hands the queue its address.
 */
#include "Zelk2/Actors/Environment/PieceSprite.h"

#include "Vorn/Graphics/Material.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Primitives/Matrix4x4.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Rendering/SpritePrograms.h"
#include "Zelk2/Resources/GenericGraphicResource.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Actors::Environment
{
	PieceSprite::PieceSprite() = default;

	void PieceSprite::Create()
	{
		// A repeated call keeps the existing command.
		if (_command == nullptr) {
			_command = std::make_unique<Vorn::RenderCommand>();
		}
	}

	// Defined here, with the moves, because the header only forward declares RenderCommand and
	// unique_ptr needs the full type to delete it. A moved-from piece holds no command, so its
	// Draw returns false.
	PieceSprite::~PieceSprite() = default;
	PieceSprite::PieceSprite(PieceSprite&& other) noexcept = default;
	PieceSprite& PieceSprite::operator=(PieceSprite&& other) noexcept = default;

	bool PieceSprite::Draw(Vorn::RenderQueue& queue, const Resources::GenericGraphicResource& graphics, const Placement& placement)
	{
		if (_command == nullptr || graphics.Texture == nullptr) {
			return false;
		}
		Vorn::RenderCommand& command = *_command;
		const bool indexed = graphics.HasFlag(Resources::GenericGraphicResourceFlags::Indexed);
		if (!Rendering::UseTexturedSpriteProgram(command, indexed)) {
			return false;
		}
		Vorn::Material& material = command.GetMaterial();
		material.SetBlendingEnabled(true);
		material.SetBlendingFactors(Vorn::RHI::BlendFactor::SrcAlpha, Vorn::RHI::BlendFactor::OneMinusSrcAlpha);
		ContentResolver::Get().ApplyPaletteToMaterial(&command, graphics.Texture.get(), indexed, placement.PaletteOffset);
		command.RefreshUniformLookups();

		// At least 1, so an empty texture cannot cause a division by zero.
		const float sheetW = float(std::max(graphics.Texture->GetWidth(), 1));
		const float sheetH = float(std::max(graphics.Texture->GetHeight(), 1));
		const Vorn::Recti& rect = placement.Source;
		if (auto* texRect = command.GetTexRectUniform()) {
			// Scale, then offset, for each axis: a rectangle 32 wide at X 64 on a 256 wide sheet
			// gives 0.125 and 0.25.
			texRect->SetFloatValue(float(rect.W) / sheetW, float(rect.X) / sheetW, float(rect.H) / sheetH, float(rect.Y) / sheetH);
		}
		if (auto* spriteSize = command.GetSpriteSizeUniform()) {
			spriteSize->SetFloatValue(placement.Size.X, placement.Size.Y);
		}
		if (auto* color = command.GetColorUniform()) {
			color->SetFloatValue(placement.Shade, placement.Shade, placement.Shade, placement.Alpha);
		}

		// The quad's top left corner lies on the model origin: a centred piece is moved back by half
		// its size before it is turned.
		const float s = std::sin(placement.Angle);
		const float c = std::cos(placement.Angle);
		// Zero halves leave the corner itself at Position, and the piece turns about it.
		const float hw = (placement.Centred ? placement.Size.X * 0.5f : 0.0f);
		const float hh = (placement.Centred ? placement.Size.Y * 0.5f : 0.0f);
		Vorn::Matrix4x4f m;
		m[0] = Vorn::Vector4f(c, s, 0.0f, 0.0f);
		m[1] = Vorn::Vector4f(-s, c, 0.0f, 0.0f);
		// Subtracts the rotated half size, keeping the centre on Position at every angle. For a 20
		// by 10 piece turned by π/2, c is 0 and s is 1, so the corner lands at X + 5, Y - 10.
		m[3] = Vorn::Vector4f(placement.Position.X - (c * hw - s * hh), placement.Position.Y - (s * hw + c * hh), 0.0f, 1.0f);
		command.SetTransformation(m);
		command.SetLayer(placement.Layer);
		queue.AddCommand(&command);
		return true;
	}
}
