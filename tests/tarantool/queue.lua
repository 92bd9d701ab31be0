-- A small stand-in of the queue module for the tests (the module is not packaged): tubes of the
-- types fifo, fifottl, limfifottl, utube and utubettl kept in spaces of their own, one tuple per
-- tube in the "_queue" space {name, id, space, type, options}, the task states r, t, ~, !, - and
-- the calls put, take, ack, bury, delete, drop and statistics.
local fiber = require('fiber')

local queue = {tube = {}}

box.schema.space.create('_queue', {if_not_exists = true})
box.space._queue:create_index('tube', {type = 'tree', parts = {1, 'str'}, if_not_exists = true})

local layouts = {
  fifo = {ttl = false, utube = false},
  fifottl = {ttl = true, utube = false},
  limfifottl = {ttl = true, utube = false},
  utube = {ttl = false, utube = true},
  utubettl = {ttl = true, utube = true},
}

local stats = {}

local function count(name, call)
  local s = stats[name]
  s[call] = (s[call] or 0) + 1
end

local Tube = {}
Tube.__index = Tube

local function state_field() return 2 end

function Tube:put(data, opts)
  opts = opts or {}
  local sp = box.space[self.space]
  local id = sp:len()
  local max = sp.index.task_id:max()
  if max then id = max[1] + 1 end
  local status = 'r'
  if opts.delay ~= nil and opts.delay > 0 then status = '~' end
  local layout = layouts[self.type]
  local tuple
  if layout.ttl then
    local now = os.time()
    local ttl = opts.ttl or 0
    local ttr = opts.ttr or ttl
    local pri = opts.pri or 0
    if layout.utube then
      tuple = {id, status, now, ttl, ttr, pri, now, opts.utube or '', data}
    else
      tuple = {id, status, now, ttl, ttr, pri, now, data}
    end
  elseif layout.utube then
    tuple = {id, status, opts.utube or '', data}
  else
    tuple = {id, status, data}
  end
  count(self.name, 'put')
  return sp:insert(tuple)
end

function Tube:take()
  local sp = box.space[self.space]
  for _, t in sp:pairs() do
    if t[2] == 'r' then
      count(self.name, 'take')
      return sp:update(t[1], {{'=', 2, 't'}})
    end
  end
  return nil
end

local function task(self, id)
  local t = box.space[self.space]:get(id)
  if t == nil then error('Task ' .. tostring(id) .. ' not found') end
  return t
end

function Tube:ack(id)
  local t = task(self, id)
  if t[2] ~= 't' then error('Task was not taken') end
  count(self.name, 'ack')
  return box.space[self.space]:delete(id):update({{'=', 2, '-'}})
end

function Tube:bury(id)
  task(self, id)
  count(self.name, 'bury')
  return box.space[self.space]:update(id, {{'=', 2, '!'}})
end

function Tube:delete(id)
  task(self, id)
  count(self.name, 'delete')
  return box.space[self.space]:delete(id):update({{'=', 2, '-'}})
end

function Tube:drop()
  box.space[self.space]:drop()
  box.space._queue:delete(self.name)
  queue.tube[self.name] = nil
  stats[self.name] = nil
  return true
end

function queue.create_tube(name, tube_type, opts)
  if layouts[tube_type] == nil then error('Unknown tube type ' .. tostring(tube_type)) end
  if queue.tube[name] ~= nil then
    if opts and opts.if_not_exists then return queue.tube[name] end
    error('Tube ' .. name .. ' already exists')
  end
  local sp = box.schema.space.create(name, {temporary = opts and opts.temporary or false})
  sp:create_index('task_id', {type = 'tree', parts = {1, 'unsigned'}})
  local id = 1
  for _, t in box.space._queue:pairs() do if t[2] >= id then id = t[2] + 1 end end
  box.space._queue:insert({name, id, name, tube_type, opts or {}})
  local tube = setmetatable({name = name, space = name, type = tube_type}, Tube)
  queue.tube[name] = tube
  stats[name] = {}
  return tube
end

function queue.statistics(name)
  local tube = queue.tube[name]
  if tube == nil then return nil end
  local tasks = {total = 0, ready = 0, taken = 0, buried = 0, delayed = 0, done = 0}
  local names = {r = 'ready', t = 'taken', ['!'] = 'buried', ['~'] = 'delayed', ['-'] = 'done'}
  for _, t in box.space[tube.space]:pairs() do
    tasks.total = tasks.total + 1
    local n = names[t[state_field()]]
    if n then tasks[n] = tasks[n] + 1 end
  end
  return {tasks = tasks, calls = stats[name]}
end

-- The tubes of an earlier start of the server.
for _, t in box.space._queue:pairs() do
  if box.space[t[3]] ~= nil and layouts[t[4]] ~= nil then
    queue.tube[t[1]] = setmetatable({name = t[1], space = t[3], type = t[4]}, Tube)
    stats[t[1]] = {}
  end
end

return queue
