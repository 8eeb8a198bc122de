/*
 * Builds small node trees and checks how a change on one node travels: setters mark dirty bits, an
 * update on the root composes matrices, colours, layers and switches down the subtree, and a visit
 * hands out draw orders. Composed values are read after OnUpdate, since the update is what
 * composes them. Nodes made with new belong to their parent, whose destruction deletes them unless
 * it is told otherwise.
 */
#include "Vorn/Graphics/SceneTestSupport.h"

#include <Vorn/Graphics/RenderQueue.h>
#include <Vorn/Graphics/SceneNode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace Vorn;
using DirtyBits = SceneNode::DirtyBits;

namespace
{
	/** Where `matrix` takes the point (x, y). */
	Vector2f transform(const Matrix4x4f& matrix, float x, float y)
	{
		// Each matrix[i] is a column: 0 and 1 carry the x and y axes, 3 the translation. The point
		// has z 0 and w 1, so column 2 drops out.
		return Vector2f(matrix[0].X * x + matrix[1].X * y + matrix[3].X, matrix[0].Y * x + matrix[1].Y * y + matrix[3].Y);
	}

	void expectNear(const Vector2f& actual, const Vector2f& expected)
	{
		EXPECT_NEAR(actual.X, expected.X, 1e-4f);
		EXPECT_NEAR(actual.Y, expected.Y, 1e-4f);
	}

	/** Counts its destructions, so that a test sees each node deleted exactly once. */
	class CountedNode : public SceneNode
	{
	public:
		explicit CountedNode(int& destroyed, SceneNode* parent = nullptr) : _destroyed(destroyed)
		{
			SetParent(parent);
		}
		~CountedNode() override
		{
			_destroyed++;
		}

	private:
		// A reference to the test's own counter, which has to be declared before the nodes and so
		// outlive them.
		int& _destroyed;
	};

	/** A node of any kind that says whether it drew and records the visit order it was given. */
	class VisitedNode : public SceneNode
	{
	public:
		VisitedNode(SceneNode* parent, bool draws, ObjectType type = ObjectType::SceneNode) : _draws(draws)
		{
			_type = type;
			SetParent(parent);
		}
		bool OnDraw(RenderQueue&) override
		{
			// The order has to be copied here, during the visit: afterwards GetVisitOrderIndex
			// gives the counter the node was visited with, not the order it drew with.
			visitOrder = GetVisitOrderIndex();
			return _draws;
		}
		// Stays -1 while OnDraw has not been called, which is how a test recognises a skipped
		// node.
		int visitOrder = -1;

	private:
		bool _draws;
	};

	TEST(SceneNodeTest, ANewNodeIsAPlainDirtyRootWithTheNextId)
	{
		const SceneNode first;
		const SceneNode second;
		EXPECT_EQ(first.GetObjectType(), ObjectType::SceneNode);
		EXPECT_EQ(std::uint32_t(first.GetObjectType()), 3u);
		// Holds only while nothing else takes an id between the two constructions.
		EXPECT_EQ(second.GetObjectId(), first.GetObjectId() + 1);
		EXPECT_EQ(first.GetParent(), nullptr);
		EXPECT_TRUE(first.GetChildren().empty());
		EXPECT_TRUE(first.IsUpdateEnabled());
		EXPECT_TRUE(first.IsVisitEnabled());
		EXPECT_TRUE(first.GetDeleteChildrenOnDestruction());
		EXPECT_EQ(first.GetVisitOrderState(), SceneNode::VisitOrderState::Inherited);
		EXPECT_EQ(first.GetScale(), Vector2f(1.0f, 1.0f));
		EXPECT_EQ(first.GetColor(), Colorf(1.0f, 1.0f, 1.0f, 1.0f));
		EXPECT_EQ(first.GetDirtyBits(), 0xFF);
		EXPECT_EQ(first.GetWorldMatrix()[0], Vector4f(1.0f, 0.0f, 0.0f, 0.0f));
		EXPECT_EQ(first.GetLastFrameUpdated(), 0u);
	}

	TEST(SceneNodeTest, ParentsKeepTheirChildrenInOrderAndAMovedNodeLeavesItsPlace)
	{
		SceneNode root;
		// The children are locals, so root must not delete them.
		root.SetDeleteChildrenOnDestruction(false);
		SceneNode a, b, c, d, other;
		for (SceneNode* child : {&a, &b, &c, &d}) {
			ASSERT_TRUE(child->SetParent(&root));
		}
		EXPECT_EQ(d.GetChildOrderIndex(), 3u);

		// Neither itself nor its parent again: nothing changes, nothing is marked.
		root.OnUpdate(1.0f);
		// Both are updated first to clear the bits that joining set; otherwise the checks below
		// could not tell an old mark from a new one.
		a.OnUpdate(1.0f);
		EXPECT_FALSE(a.SetParent(&a));
		EXPECT_FALSE(a.SetParent(&root));
		EXPECT_EQ(a.GetDirtyBits() & DirtyBits::Transformation, 0);
		EXPECT_EQ(root.GetDirtyBits() & DirtyBits::Transformation, 0);

		// Removing a middle child moves the last one into its place.
		other.OnUpdate(1.0f);
		// b leaves index 1 of a, b, c, d; the last child d fills the gap, giving a, d, c. The
		// order of siblings is thus not kept across a removal.
		ASSERT_TRUE(b.SetParent(&other));
		EXPECT_EQ(root.GetChildren().size(), 3u);
		EXPECT_EQ(root.GetChildren()[1], &d);
		EXPECT_EQ(d.GetChildOrderIndex(), 1u);
		EXPECT_EQ(b.GetChildOrderIndex(), 0u);
		EXPECT_EQ(root.GetDirtyBits() & DirtyBits::Moved, DirtyBits::Moved) << "the old parent is marked";
		EXPECT_EQ(b.GetDirtyBits() & DirtyBits::Moved, DirtyBits::Moved);
		EXPECT_EQ(other.GetDirtyBits() & DirtyBits::Transformation, 0) << "the new parent is not";

		EXPECT_TRUE(c.RemoveFromParent());
		EXPECT_FALSE(c.RemoveFromParent());
		EXPECT_EQ(c.GetParent(), nullptr);
		EXPECT_EQ(root.GetChildren().size(), 2u);
		// b has to leave before the end: other still deletes its children by default and, declared
		// last, is destroyed first, while b is a local.
		EXPECT_TRUE(b.SetParent(nullptr));
		EXPECT_TRUE(other.GetChildren().empty());
	}

	TEST(SceneNodeTest, ANodeCannotBePutBelowItself)
	{
		SceneNode root;
		SceneNode* child = new SceneNode();
		SceneNode* grandchild = new SceneNode();
		ASSERT_TRUE(child->SetParent(&root));
		ASSERT_TRUE(grandchild->SetParent(child));
		// A loop would never end an update, a visit or a destruction.
		EXPECT_FALSE(root.SetParent(grandchild));
		EXPECT_FALSE(child->SetParent(grandchild));
		EXPECT_EQ(root.GetParent(), nullptr);
		EXPECT_EQ(grandchild->GetParent(), child);
	}

	TEST(SceneNodeTest, AnOwningNodeDeletesItsTreeOnceAndOthersOrphanTheirChildren)
	{
		int destroyed = 0;
		{
			// root owns a and one more child, and a owns two: five nodes, so deleting root alone
			// has to count exactly 5. A node deleted twice would raise the count or crash.
			auto* root = new CountedNode(destroyed);
			auto* a = new CountedNode(destroyed, root);
			new CountedNode(destroyed, a);
			new CountedNode(destroyed, a);
			new CountedNode(destroyed, root);
			delete root;
		}
		EXPECT_EQ(destroyed, 5);

		destroyed = 0;
		CountedNode kept(destroyed);
		{
			SceneNode keeper;
			keeper.SetDeleteChildrenOnDestruction(false);
			ASSERT_TRUE(kept.SetParent(&keeper));
		}
		EXPECT_EQ(destroyed, 0);
		EXPECT_EQ(kept.GetParent(), nullptr);

		// A destroyed child leaves its parent.
		SceneNode parent;
		auto* child = new CountedNode(destroyed, &parent);
		// Had the child stayed in the list, parent would delete it again on its own destruction.
		delete child;
		EXPECT_TRUE(parent.GetChildren().empty());
	}

	TEST(SceneNodeTest, TheAnchorLandsOnThePositionWhateverTheScaleAndRotation)
	{
		struct Case
		{
			Vector2f position;
			Vector2f anchor;
			Vector2f scale;
			float rotation;
		};
		// In the second case the anchor (4, 2), unscaled and unturned, lands on (10, 20), so the
		// local origin lands on (6, 18). The last case also mirrors y with a negative scale.
		const Case cases[] = {
			{{0, 0}, {0, 0}, {1, 1}, 0.0f},
			{{10, 20}, {4, 2}, {1, 1}, 0.0f},
			{{10, 20}, {1, 1}, {2, 3}, std::numbers::pi_v<float> / 2.0f},
			{{-5, 7}, {8, -3}, {0.5f, -2}, 0.7f},
		};
		for (const Case& test : cases) {
			SceneNode node;
			node.SetPosition(test.position);
			node.SetAnchorPoint(test.anchor);
			node.SetScale(test.scale);
			node.SetRotation(test.rotation);
			// The matrices are composed by the update, so it has to follow the setters.
			node.OnUpdate(1.0f);
			// Without a parent the world is the local matrix.
			EXPECT_EQ(node.GetWorldMatrix()[3], node.GetLocalMatrix()[3]);
			expectNear(transform(node.GetWorldMatrix(), test.anchor.X, test.anchor.Y), test.position);
			// The absolute position is where the local origin lands: the position minus the turned, scaled anchor.
			expectNear(node.GetAbsPosition(), transform(node.GetWorldMatrix(), 0.0f, 0.0f));
			EXPECT_EQ(node.GetAbsScale(), test.scale);
			EXPECT_EQ(node.GetAbsRotation(), test.rotation);
		}
	}

	TEST(SceneNodeTest, AChildIsPlacedInItsParentsSpace)
	{
		SceneNode parent;
		parent.SetPosition(100.0f, 50.0f);
		parent.SetScale(Vector2f(2.0f, 2.0f));
		parent.SetRotation(std::numbers::pi_v<float> / 2.0f);
		SceneNode* child = new SceneNode();
		ASSERT_TRUE(child->SetParent(&parent));
		child->SetPosition(10.0f, 0.0f);
		child->SetScale(3.0f);
		child->SetRotation(0.25f);
		parent.OnUpdate(1.0f);

		// Ten units along the parent's x, which is turned to the world's y and doubled.
		expectNear(child->GetAbsPosition(), Vector2f(100.0f, 70.0f));
		// The child's point (1, 0) is scaled by 3, turned by 0.25 and moved by 10 in the parent's
		// space; the parent's matrix then takes the result to the world.
		expectNear(transform(child->GetWorldMatrix(), 1.0f, 0.0f), transform(parent.GetWorldMatrix(), 10.0f + 3.0f * std::cos(0.25f), 3.0f * std::sin(0.25f)));
		EXPECT_EQ(child->GetAbsScale(), Vector2f(6.0f, 6.0f));
		EXPECT_FLOAT_EQ(child->GetAbsRotation(), std::numbers::pi_v<float> / 2.0f + 0.25f);
		EXPECT_EQ(child->GetWorldMatrix()[2], parent.GetWorldMatrix()[2]);
	}

	TEST(SceneNodeTest, RotationsOfAFullTurnOrMoreAreBroughtBelowOne)
	{
		// Whole turns are taken off and the sign stays: 7 less one turn is 0.7168, 13 less two
		// turns is 0.4336, and -6 is kept because its size is below a full turn, 6.2832.
		const std::pair<float, float> cases[] = {{7.0f, 0.7168145f}, {-7.0f, -0.7168145f}, {13.0f, 0.4336290f}, {1.0f, 1.0f}, {-6.0f, -6.0f}};
		for (const auto& [given, stored] : cases) {
			SceneNode node;
			node.SetRotation(given);
			EXPECT_NEAR(node.GetRotation(), stored, 1e-5f) << given;
		}
	}

	TEST(SceneNodeTest, ColoursMultiplyDownTheTreeAndLayersAreInherited)
	{
		SceneNode root;
		root.SetColor(Colorf(0.5f, 1.0f, 1.0f, 0.5f));
		root.SetLayer(7);
		// A node of a kind that owns a command keeps what its command has yet to receive.
		auto* child = new VisitedNode(&root, false, ObjectType::DrawableNode);
		child->SetColor(Colorf(1.0f, 0.5f, 0.25f, 1.0f));
		SceneNode* layered = new SceneNode();
		ASSERT_TRUE(layered->SetParent(child));
		layered->SetLayer(3);
		root.OnUpdate(1.0f);
		EXPECT_EQ(root.GetAbsColor(), Colorf(0.5f, 1.0f, 1.0f, 0.5f));
		// Channel by channel: 0.5 times 1, 1 times 0.5, 1 times 0.25, and alpha 0.5 times 1.
		EXPECT_EQ(child->GetAbsColor(), Colorf(0.5f, 0.5f, 0.25f, 0.5f));
		EXPECT_EQ(child->GetAbsLayer(), 7);
		EXPECT_EQ(layered->GetAbsLayer(), 3);
		EXPECT_NE(child->GetDirtyBits() & DirtyBits::CommandColor, 0);

		// A colour change alone reaches the subtree, with the transformation untouched.
		root.SetAlpha(2.0f);
		// Alpha is clamped to the range 0 to 1, so 2 becomes 1 here and -1 becomes 0 below.
		EXPECT_EQ(root.GetColor().A, 1.0f);
		root.OnUpdate(1.0f);
		EXPECT_EQ(layered->GetAbsColor(), Colorf(0.5f, 0.5f, 0.25f, 1.0f));
		EXPECT_EQ(layered->GetDirtyBits() & DirtyBits::Transformation, 0);
		root.SetAlpha(-1.0f);
		EXPECT_EQ(root.GetColor().A, 0.0f);
	}

	TEST(SceneNodeTest, AChangeReachesTheWholeSubtreeInTheSameUpdate)
	{
		// Each update stamps the nodes it reaches with this clock's number, so the test can tell
		// which one came last: 5 at first, 6 after next().
		SceneTesting::FrameClock frames(5);
		SceneNode root;
		SceneNode* child = new SceneNode();
		SceneNode* grandchild = new SceneNode();
		ASSERT_TRUE(child->SetParent(&root));
		ASSERT_TRUE(grandchild->SetParent(child));
		root.OnUpdate(1.0f);
		EXPECT_EQ(grandchild->GetLastFrameUpdated(), 5u);
		EXPECT_EQ(grandchild->GetDirtyBits() & (DirtyBits::Transformation | DirtyBits::Color), 0);
		// Plain nodes own no command: what the command would receive is cleared too.
		EXPECT_EQ(grandchild->GetDirtyBits() & (DirtyBits::CommandTransformation | DirtyBits::CommandColor), 0);

		frames.next();
		root.SetPosition(3.0f, 4.0f);
		root.OnUpdate(1.0f);
		expectNear(grandchild->GetAbsPosition(), Vector2f(3.0f, 4.0f));
		EXPECT_EQ(grandchild->GetLastFrameUpdated(), 6u);
		// The bounding box is left to the culling pass.
		EXPECT_NE(grandchild->GetDirtyBits() & DirtyBits::Aabb, 0);

		// A subtree that is not updated keeps what it had.
		child->SetUpdateEnabled(false);
		// child is switched off, grandchild is not; it still keeps (3, 4), since the update
		// reaches it only through child.
		root.SetPosition(9.0f, 9.0f);
		root.OnUpdate(1.0f);
		expectNear(grandchild->GetAbsPosition(), Vector2f(3.0f, 4.0f));
	}

	TEST(SceneNodeTest, DrawnNodesTakeTheVisitOrdersDepthFirst)
	{
		RenderQueue queue;
		SceneNode root;
		auto* a = new VisitedNode(&root, true);
		auto* b = new VisitedNode(a, true);
		auto* c = new VisitedNode(a, false);
		auto* shared = new VisitedNode(&root, true, ObjectType::SharedVisitOrderNode);
		auto* reserved = new VisitedNode(&root, false, ObjectType::ReservedVisitOrderNode);
		auto* last = new VisitedNode(reserved, true);
		auto* hidden = new VisitedNode(&root, true);
		auto* belowHidden = new VisitedNode(hidden, true);
		hidden->SetVisitEnabled(false);

		// The counter holds the last order taken. a and b raise it to 1 and 2, c declines 3,
		// shared reuses 2, reserved takes 3 and last takes 4.
		std::uint32_t counter = 0;
		root.OnVisit(queue, counter);
		EXPECT_EQ(a->visitOrder, 1);
		EXPECT_EQ(b->visitOrder, 2);
		EXPECT_EQ(c->visitOrder, 3) << "offered the next order, which it leaves unused";
		EXPECT_EQ(shared->visitOrder, 2) << "shares the order of the node drawn before it";
		EXPECT_EQ(reserved->visitOrder, 3);
		EXPECT_EQ(last->visitOrder, 4) << "the reserving node took 3 without drawing";
		EXPECT_EQ(hidden->visitOrder, -1);
		EXPECT_EQ(belowHidden->visitOrder, -1);
		EXPECT_EQ(counter, 4u);
		// After the visit a node holds the counter it was visited with.
		EXPECT_EQ(b->GetVisitOrderIndex(), 1);
	}

	TEST(SceneNodeTest, TheVisitOrderSwitchIsInherited)
	{
		struct Case
		{
			SceneNode::VisitOrderState parent;
			SceneNode::VisitOrderState child;
			bool enabled;
		};
		using State = SceneNode::VisitOrderState;
		// The nearest node with a state of its own decides for those below; where all inherit, the
		// switch is on. The grandchild stays at Inherited, so it shows what child resolved to. A
		// value outside the enumeration, here 5, counts as off for those that inherit it.
		const Case cases[] = {
			{State::Inherited, State::Inherited, true},
			{State::Disabled, State::Inherited, false},
			{State::Disabled, State::Enabled, true},
			{State::Enabled, State::Disabled, false},
			{State(5), State::Inherited, false},
		};
		for (const Case& test : cases) {
			SceneNode root;
			SceneNode* child = new SceneNode();
			SceneNode* grandchild = new SceneNode();
			ASSERT_TRUE(child->SetParent(&root));
			ASSERT_TRUE(grandchild->SetParent(child));
			root.SetVisitOrderState(test.parent);
			child->SetVisitOrderState(test.child);
			root.OnUpdate(1.0f);
			EXPECT_EQ(grandchild->IsAbsVisitOrderEnabled(), test.enabled) << int(test.parent) << ", " << int(test.child);
		}
	}
}
