#pragma once

#include "Shared/Containers/SmallVector.h"

namespace Vorn
{
	class RenderQueue;

	/**
		A node of the scene graph. A node does not own its children: whoever made a node keeps it
		and removes it from its parent before destroying it (a destroyed node leaves its parent and
		orphans its children). Main thread only.
	*/
	class SceneNode
	{
	public:
		/** A root: no parent. */
		SceneNode() = default;
		virtual ~SceneNode();

		SceneNode(const SceneNode&) = delete;
		SceneNode& operator=(const SceneNode&) = delete;

		/** Moves `node` under this node, leaving its previous parent; false for null, this node or one of its ancestors. */
		bool AddChildNode(SceneNode* node);
		/** False when `node` is not a child of this node. */
		bool RemoveChildNode(SceneNode* node);

		/** Runs OnUpdate() on this node and then, depth first, on every node below it. */
		void Update(float timeMult);
		/** Lets this node and every node below it add their render commands to `queue`. */
		void Visit(RenderQueue& queue);

	protected:
		virtual void OnUpdate(float timeMult)
		{
			(void)timeMult;
		}
		/** Adds this node's render commands; a node that draws nothing adds none. */
		virtual void OnDraw(RenderQueue& queue)
		{
			(void)queue;
		}

	private:
		SceneNode* _parent = nullptr;
		Haxel::Containers::SmallVector<SceneNode*, 0> _children;
	};
}
